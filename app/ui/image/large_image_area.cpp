/*
 * Paints the large dialog's image area: the styled background first, then the contained bitmap
 * clipped to the widget.
 */
#include "ui/image/large_image_area.h"

#include <cstring>

#include <QPaintEvent>
#include <QPainter>
#include <QSizePolicy>
#include <QStringLiteral>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include "ui/image/contained_image.h"
#include "ui/screen.h"
#include "workspace/bitmap.h"
#include "workspace/image_preview.h"
#include "workspace/single_file_viewer.h"
#include "workspace/workspace.h"

namespace selvane::ui {

LargeImageArea::LargeImageArea(QWidget* parent) : ContainedImage(parent) {
  setObjectName(QStringLiteral("largeImageArea"));
  setAccessibleName(QStringLiteral("DICOM 首帧图像"));
  // Lets a style sheet background apply to this plain QWidget subclass, which PE_Widget then
  // draws.
  setAttribute(Qt::WA_StyledBackground);
  // A zero minimum lets the area shrink with the dialog, and the image scales down with it.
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

}  // namespace selvane::ui
