// A decoded first frame as the workspace holds it. The window turns the engine's raster into the
// toolkit's own image on the background task (workspaceWindow::toBitmap); the workspace only keeps
// it, shares it read-only and asks its size.
#pragma once

#include <memory>
#include <utility>

#include "workspace/engine_types.h"

namespace selvane {

class previewBitmap {
 public:
  virtual ~previewBitmap() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
};

using bitmap = std::shared_ptr<const previewBitmap>;

// The raster itself, where no toolkit made an image of it.
class rasterBitmap final : public previewBitmap {
 public:
  explicit rasterBitmap(PreviewRaster raster) : raster_(std::move(raster)) {}
  int width() const override { return raster_.Width; }
  int height() const override { return raster_.Height; }
  const PreviewRaster& raster() const { return raster_; }

 private:
  PreviewRaster raster_;
};

}  // namespace selvane
