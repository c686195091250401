// First frames in the screens' tests become the toolkit's images on the task, as the application's
// window makes them: the image boxes draw nothing else.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/image/image_bitmap.h"
#include "workspace/jobs.h"

namespace selvane::testing {

// The window it wraps for everything but the bitmaps.
class toolkitImages final : public workspaceWindow {
 public:
  explicit toolkitImages(std::shared_ptr<workspaceWindow> window) : window_(std::move(window)) {}
  void post(step fn) override { window_->post(std::move(fn)); }
  Result<std::vector<std::string>> openPanel(const openPanelSettings& settings) override {
    return window_->openPanel(settings);
  }
  Result<std::string> savePanel(const savePanelSettings& settings) override { return window_->savePanel(settings); }
  void showAndFocus() override { window_->showAndFocus(); }
  bitmap toBitmap(PreviewRaster raster) const override { return ui::toolkitBitmap(raster); }

 private:
  std::shared_ptr<workspaceWindow> window_;
};

// A mid-grey first frame of this size, as the window makes it.
inline bitmap toolkitPicture(int width, int height) {
  PreviewRaster raster;
  raster.Width = width;
  raster.Height = height;
  raster.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0x80);
  return ui::toolkitBitmap(raster);
}

}  // namespace selvane::testing
