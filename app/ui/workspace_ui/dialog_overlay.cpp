/*
 * Shows its content in a centred panel over an overlay that is filled with the backdrop colour and
 * starts hidden. The panel never grows past the overlay's size. A press outside the panel emits
 * closeRequested only when closesItself_ is false.
 */
#include "ui/workspace_ui/dialog_overlay.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme.h"

namespace selvane::ui {

DialogOverlay::DialogOverlay(ScreenWidget* content, bool closesItself, QWidget* parent)
    : QWidget(parent), panel_(new QFrame(this)), content_(content), closesItself_(closesItself) {
  setFocusPolicy(Qt::StrongFocus);
  panel_->setObjectName(QStringLiteral("dialogPanel"));
  auto* col = new QVBoxLayout(panel_);
  col->setContentsMargins(24, 24, 24, 24);
  content->setParent(panel_);
  col->addWidget(content);
  panel_->resize(560, 360);
  hide();
}

void DialogOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), backdropColor());
}

void DialogOverlay::mousePressEvent(QMouseEvent* event) {
  // The press is accepted in every case, so it never reaches the widgets under the overlay.
  if (!closesItself_ && !panel_->geometry().contains(event->position().toPoint())) emit closeRequested();
  event->accept();
}

void DialogOverlay::keyPressEvent(QKeyEvent* event) {
  // Escape goes up to the window, which closes the dialog on top.
  QWidget::keyPressEvent(event);
}

// The panel is shrunk to fit, then centred. Example: a 560×360 panel in a 1000×800 overlay sits at
// (220, 220); in a 400×300 overlay it becomes 400×300 at (0, 0).
void DialogOverlay::resizeEvent(QResizeEvent*) {
  const QSize s = panel_->size().boundedTo(size());
  panel_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

}  // namespace selvane::ui
