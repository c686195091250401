/*
 * Shows a file's first frame in a rounded box, or in its place the text imageBoxText gives for the
 * preview state, in a muted centred label. sync feeds the state's bitmap to ContainedImage and
 * shows the label only while no image is drawn. paintEvent fills the rounded box with one colour
 * when an image is shown and another without, then draws the image clipped to the corners.
 * setBoxHeight fixes the box's height for the layout that places it.
 */
#include "ui/image/dicom_image_view.h"

#include <cstring>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/image/contained_image.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "workspace/bitmap.h"
#include "workspace/image_preview.h"
#include "workspace/single_file_viewer.h"
#include "workspace/workspace.h"

namespace selvane::ui {

DicomImageView::DicomImageView(const QString& accessibleLabel, QWidget* parent)
    : ContainedImage(parent), text_(new QLabel(this)) {
  setAccessibleName(accessibleLabel);
  // Not opaque, so the parent shows through the corners the rounded fill leaves.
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
  // The empty state gives the label its text from the start.
  sync(imagePreviewState{});
}

void DicomImageView::sync(const imagePreviewState& state) {
  showBitmap(state.image);
  const QString t = showsImage() ? QString() : text(imageBoxText(state));
  // The text, tooltip and height cap are set only when the text changes.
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

QString DicomImageView::shownText() const { return text_->isVisibleTo(this) ? text_->text() : QString(); }

void DicomImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(box, showsImage() ? QColor(0x12, 0x17, 0x22) : QColor(0xf6, 0xf8, 0xfb));
  if (!showsImage()) return;
  p.setClipPath(box);
  drawImage(p);
}

}  // namespace selvane::ui
