// The single-file viewer's large image dialog.
#pragma once

#include <QWidget>

#include "ui/image/large_image_area.h"
#include "ui/screen.h"
#include "workspace/bitmap.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// The large-image dialog's content: the title, the close button and the image area.
class LargeImageDialog final : public ScreenWidget {
  Q_OBJECT
 public:
  LargeImageDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

 private:
  LargeImageArea* area_;
};

// The window's entry: open while singleImageOpen is set and the first frame has a bitmap; the
// backdrop and Escape close it. 920 x 700 on a dark panel, bounded by the window.
dialogEntry largeImageDialogEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
