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
  // At least 560 x 360; a content that needs more (a fixed width, a field shown) widens its panel.
  panel_->resize(panel_->sizeHint().expandedTo(QSize(560, 360)));
  panel_->installEventFilter(this);
  hide();
}

bool DialogOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::LayoutRequest) placePanel();
  return QWidget::eventFilter(watched, event);
}

void DialogOverlay::placePanel() {
  // At least the common panel; larger while the content needs more (a field shown, an error line).
  const QSize s = panel_->sizeHint().expandedTo(QSize(560, 360)).boundedTo(size());
  panel_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

void DialogOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), backdropColor());
}

void DialogOverlay::mousePressEvent(QMouseEvent* event) {
  if (!closesItself_ && !panel_->geometry().contains(event->position().toPoint())) emit closeRequested();
  event->accept();
}

void DialogOverlay::keyPressEvent(QKeyEvent* event) {
  // Escape goes up to the window, which closes the dialog on top.
  QWidget::keyPressEvent(event);
}

void DialogOverlay::resizeEvent(QResizeEvent*) { placePanel(); }

}  // namespace selvane::ui
