/*
 * Carries a first frame from the engine's raster to the screen. imageOfRaster copies the raster
 * into a QImage, and toolkitBitmap wraps that image in a shared const imageBitmap.
 * ContainedImage::showBitmap later recovers the QImage with a dynamic_cast, so a bitmap of any
 * other kind shows as no image. ContainedImage works out where the image fits and draws it, and
 * its two subclasses add their own ground. DicomImageView draws a rounded dark or light box, with
 * a text label when there is no image. LargeImageArea draws the styled background inside
 * LargeImageDialog, whose window entry sets the dialog's look and size.
 */
#include "ui/image_preview_ui.h"

#include <cstring>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>
#include <QVBoxLayout>

#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/image_preview.h"
#include "workspace/single_file_viewer.h"

namespace selvane::ui {

namespace {

class imageBitmap final : public previewBitmap {
 public:
  explicit imageBitmap(QImage image) : image_(std::move(image)) {}
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

}  // namespace

QImage imageOfRaster(const PreviewRaster& raster) {
  const bool rgba = raster.Channels == 4;
  const std::size_t stride = static_cast<std::size_t>(raster.Width) * (rgba ? 4u : 1u);
  // Rejects a size that is not positive, any channel count other than 1 or 4, and a raster shorter
  // than stride x Height; bytes past that length are ignored.
  if (raster.Width <= 0 || raster.Height <= 0 || (raster.Channels != 1 && !rgba) ||
      raster.Pixels.size() < stride * static_cast<std::size_t>(raster.Height)) {
    return {};
  }
  QImage out(raster.Width, raster.Height, rgba ? QImage::Format_RGBA8888 : QImage::Format_Grayscale8);
  if (out.isNull()) return {};
  // The raster has no padding between rows; a QImage line may have some.
  for (int y = 0; y < raster.Height; ++y) {
    // Copies row by row because destination lines may be padded: a 3-wide grey image copies 3
    // bytes into each 4-byte QImage line.
    std::memcpy(out.scanLine(y), raster.Pixels.data() + stride * static_cast<std::size_t>(y), stride);
  }
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bitmap toolkitBitmap(const PreviewRaster& raster) {
  QImage image = imageOfRaster(raster);
  if (image.isNull()) return nullptr;
  return std::make_shared<const imageBitmap>(std::move(image));
}

QRectF ContainedImage::imageRect() const {
  if (image_.isNull()) return {};
  // Scales the image's size to fit the widget while keeping its proportions, then centres it: 10 x
  // 40 in a 200 x 100 widget becomes 25 x 100 at (87.5, 0).
  const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void ContainedImage::showBitmap(const bitmap& picture) {
  // Compares shared pointers, so the same bitmap handed in on every sync costs no conversion or
  // repaint; an equal but separate bitmap still replaces the shown one.
  if (picture == shown_) return;
  shown_ = picture;
  // Only an imageBitmap carries a QImage; a null bitmap or one of another kind clears image_,
  // which makes showsImage() false.
  const auto* made = dynamic_cast<const imageBitmap*>(shown_.get());
  image_ = made ? made->image() : QImage();
  update();
}

void ContainedImage::drawImage(QPainter& p) const {
  if (image_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(imageRect(), image_);
}

DicomImageView::DicomImageView(const QString& accessibleLabel, QWidget* parent)
    : ContainedImage(parent), text_(new QLabel(this)) {
  setAccessibleName(accessibleLabel);
  // The painted box is a rounded rectangle, so its corners are left to the background beneath.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(12, 12, 12, 12);
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  text_->setTextFormat(Qt::PlainText);
  QFont f = text_->font();
  f.setPixelSize(11);
  text_->setFont(f);
  text_->setProperty("muted", true);
  col->addWidget(text_);
  // An empty state shows the box's no-image text from the start, instead of a blank label.
  sync(imagePreviewState{});
}

void DicomImageView::sync(const imagePreviewState& state) {
  showBitmap(state.image);
  // showBitmap runs first, so showsImage() already answers for the new state when the text is
  // chosen.
  const QString t = showsImage() ? QString() : text(imageBoxText(state));
  // Updating only on a change leaves the label, its tooltip and its height cap alone when repeated
  // syncs carry the same text.
  if (text_->text() != t) {
    text_->setText(t);
    text_->setToolTip(t);
    // At most five lines; the tooltip keeps the whole text.
    text_->setMaximumHeight(text_->fontMetrics().lineSpacing() * 5);
  }
  text_->setVisible(!showsImage());
}

void DicomImageView::setBoxHeight(int height) {
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
}

// isVisibleTo asks only about visibility relative to the view, so the text is reported correctly
// even before the view itself is shown.
QString DicomImageView::shownText() const { return text_->isVisibleTo(this) ? text_->text() : QString(); }

void DicomImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 8, 8);
  // A dark ground behind an image, which also fills any bars beside it; a light ground behind the
  // text.
  p.fillPath(box, showsImage() ? QColor(0x12, 0x17, 0x22) : QColor(0xf6, 0xf8, 0xfb));
  if (!showsImage()) return;
  // Clipping to the rounded path trims the image's corners to match the box's.
  p.setClipPath(box);
  drawImage(p);
}

// ---- the large image -------------------------------------------------------------------------------

LargeImageArea::LargeImageArea(QWidget* parent) : ContainedImage(parent) {
  setObjectName(QStringLiteral("largeImageArea"));
  setAccessibleName(QStringLiteral("DICOM 首帧图像"));
  setAttribute(Qt::WA_StyledBackground);
  setMinimumSize(0, 0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LargeImageArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The theme's dark ground first, then the frame over it.
  QStyleOption option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
  p.setClipRect(rect());
  drawImage(p);
}

LargeImageDialog::LargeImageDialog(Workspace& w, syncRequest changed, QWidget* parent) : ScreenWidget(parent) {
  setAccessibleName(QStringLiteral("DICOM 首帧图像"));  // the dialog's name
  auto* col = vbox(this, 12);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, 0, 0);
  auto* title = textLabel(QStringLiteral("DICOM 首帧图像"), strongText(17), this);
  title->setObjectName(QStringLiteral("largeImageTitle"));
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

void LargeImageDialog::sync(const Workspace& w) { area_->sync(w.sourceImage.image); }

dialogEntry largeImageDialogEntry(Workspace& w, syncRequest changed) {
  dialogLook look;
  look.backdrop = QColor(12, 18, 28, 140);
  look.padding = 18;
  look.panel = QStringLiteral("largeImagePanel");
  look.size = [](const Workspace&, QSize area) { return QSize(920, 700).boundedTo(area); };
  return {largeImageShown, [](Workspace& s) { s.singleImageOpen = false; }, new LargeImageDialog(w, std::move(changed)),
          std::move(look)};
}

}  // namespace selvane::ui
