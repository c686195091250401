/*
 * Builds the large image dialog: a header row with the title and close button above the image
 * area, plus the window entry that sets the dialog's look and size. Closing, by the button or by
 * the entry's own closer, clears singleImageOpen in the workspace.
 */
#include "ui/image/large_image_dialog.h"

#include <cstring>
#include <utility>

#include <QColor>
#include <QHBoxLayout>
#include <QSize>
#include <QStringLiteral>
#include <QToolButton>
#include <QWidget>

#include "ui/image/large_image_area.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/bitmap.h"
#include "workspace/image_preview.h"
#include "workspace/single_file_viewer.h"
#include "workspace/workspace.h"

namespace selvane::ui {

LargeImageDialog::LargeImageDialog(Workspace& w, syncRequest changed, QWidget* parent) : ScreenWidget(parent) {
  setAccessibleName(QStringLiteral("DICOM 首帧图像"));  // the dialog's name
  auto* col = vbox(this, 12);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, 0, 0);
  auto* title = textLabel(QStringLiteral("DICOM 首帧图像"), strongText(17), this);
  title->setObjectName(QStringLiteral("largeImageTitle"));
  // Stretch 1 on the title pushes the close button to the right end of the header.
  header->addWidget(title, 1);
  auto* close = smallIconButton(QStringLiteral("关闭图像预览"), iconName::close, this);
  close->setObjectName(QStringLiteral("largeImageClose"));
  header->addWidget(close);
  col->addLayout(header);
  area_ = new LargeImageArea(this);
  col->addWidget(area_, 1);
  connectOperation(close, &QToolButton::clicked, w, std::move(changed),
                   [](Workspace& s) { s.singleImageOpen = false; });
}

// Hands over the source image's bitmap on each sync; showBitmap skips any work while the pointer
// is unchanged.
void LargeImageDialog::sync(const Workspace& w) { area_->sync(w.sourceImage.image); }

dialogEntry largeImageDialogEntry(Workspace& w, syncRequest changed) {
  dialogLook look;
  look.backdrop = QColor(12, 18, 28, 140);
  look.padding = 18;
  look.panel = QStringLiteral("largeImagePanel");
  // At most 920 x 700: in a 1360 x 860 area it stays 920 x 700, and in an 800 x 600 area it
  // becomes 800 x 600.
  look.size = [](const Workspace&, QSize area) { return QSize(920, 700).boundedTo(area); };
  return {largeImageShown, [](Workspace& s) { s.singleImageOpen = false; }, new LargeImageDialog(w, std::move(changed)),
          std::move(look)};
}

}  // namespace selvane::ui
