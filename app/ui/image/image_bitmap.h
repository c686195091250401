// The toolkit's image of a first frame: the engine's raster made a QImage on the background task
// that rendered it.
#pragma once

#include <utility>

#include <QImage>

#include "ui/screen.h"
#include "workspace/bitmap.h"
#include "workspace/engine_types.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// Grey or RGBA raster to a QImage in the painter's own format; none for an empty raster.
QImage imageOfRaster(const PreviewRaster& raster);

// The window's bitmap maker, called on the background task that rendered the raster: the one
// kind of bitmap the image boxes draw. None for a raster that makes no image.
bitmap toolkitBitmap(const PreviewRaster& raster);

class imageBitmap final : public previewBitmap {
 public:
  explicit imageBitmap(QImage image) : image_(std::move(image)) {}
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

}  // namespace selvane::ui
