// The application's window seam for the road tests: posted steps run on the event loop and bring
// the window up to date, first frames become the toolkit's images, and the open and save panels
// answer what the test set.
#pragma once

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

#include "ui/image/image_bitmap.h"
#include "ui/window/main_window.h"
#include "workspace/jobs.h"

namespace selvane::testing {

class roadWindow final : public workspaceWindow {
 public:
  // window: where the test keeps its window, null while there is none.
  explicit roadWindow(ui::MainWindow*& window) : window_(window) {}
  void post(step fn) override {
    QMetaObject::invokeMethod(
        qApp,
        [this, fn = std::move(fn)] {
          fn();
          if (window_) window_->requestSync();
        },
        Qt::QueuedConnection);
  }
  Result<std::vector<std::string>> openPanel(const openPanelSettings&) override { return panelAnswer; }
  Result<std::string> savePanel(const savePanelSettings& settings) override {
    savePanelAsked = settings.defaultPath;
    return saveAnswer;
  }
  void showAndFocus() override {}
  bitmap toBitmap(PreviewRaster raster) const override { return ui::toolkitBitmap(raster); }

  std::vector<std::string> panelAnswer;
  std::string saveAnswer;
  std::string savePanelAsked;  // the default path the save panel proposed

 private:
  ui::MainWindow*& window_;
};

}  // namespace selvane::testing
