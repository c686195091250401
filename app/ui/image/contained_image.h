// An image drawn contained in its proportions, or a text in its place.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QWidget>

#include "ui/screen.h"
#include "workspace/bitmap.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// A box that draws one first frame contained in it: centred, proportions kept.
class ContainedImage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  bool showsImage() const { return !image_.isNull(); }
  // Where the image lands inside the box; empty without one.
  QRectF imageRect() const;

 protected:
  // Takes the bitmap and repaints when it changed. Only toolkitBitmap's are drawn: the image was
  // made on the task, and the box does no conversion of its own.
  void showBitmap(const bitmap& picture);
  // The image, smoothly scaled into imageRect().
  void drawImage(QPainter& p) const;

 private:
  bitmap shown_;
  QImage image_;
};

}  // namespace selvane::ui
