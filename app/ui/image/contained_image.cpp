/*
 * Fits a bitmap's image into the widget, centred with its proportions kept, and paints it smoothly
 * scaled; showBitmap keeps an image only from imageBitmap values.
 */
#include "ui/image/contained_image.h"

#include <cstring>

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "ui/image/image_bitmap.h"
#include "ui/screen.h"
#include "workspace/bitmap.h"
#include "workspace/image_preview.h"
#include "workspace/single_file_viewer.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// Example: a 400 by 300 image in a 200 by 200 box scales to 200 by 150 and lands at (0, 25).
QRectF ContainedImage::imageRect() const {
  if (image_.isNull()) return {};
  const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void ContainedImage::showBitmap(const bitmap& picture) {
  // An unchanged bitmap neither converts nor repaints.
  if (picture == shown_) return;
  shown_ = picture;
  const auto* made = dynamic_cast<const imageBitmap*>(shown_.get());
  image_ = made ? made->image() : QImage();
  update();
}

void ContainedImage::drawImage(QPainter& p) const {
  if (image_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(imageRect(), image_);
}

}  // namespace selvane::ui
