/*
 * Covers the window with a painted backdrop and a centred panel that holds a screen's content. The
 * panel takes a fixed size when one is set, or else the content's size hint; it is at least 560 x
 * 360 and never larger than the overlay. An event filter places it again whenever the panel's
 * layout asks, and a resize does the same. open() shows the overlay and puts the keyboard inside
 * it, focusNextPrevChild keeps Tab within the panel, and a click on the backdrop emits
 * closeRequested only when the dialog does not close itself.
 */
#include "ui/window/dialog_overlay.h"

#include <optional>

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLatin1String>
#include <QMouseEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QResizeEvent>
#include <QSize>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/accessibility/accessible_factory.h"
#include "ui/accessibility/dialog_accessible.h"
#include "ui/accessibility/tab_stops.h"
#include "ui/screen.h"
#include "ui/theme.h"

namespace selvane::ui {

namespace {

// Answers only for DialogOverlay's class name, telling the accessible interface whether the dialog
// only asks; for any other class it returns nullptr, so Qt tries its other factories.
QAccessibleInterface* dialogAccessibleOf(const QString& className, QObject* object) {
  if (className != QLatin1String(DialogOverlay::staticMetaObject.className())) return nullptr;
  auto* overlay = static_cast<DialogOverlay*>(object);
  return new dialogAccessible(overlay, overlay->asksOnly());
}

}  // namespace

DialogOverlay::DialogOverlay(ScreenWidget* content, bool closesItself, const dialogLook& look, QWidget* parent)
    : QWidget(parent),
      panel_(new QFrame(this)),
      content_(content),
      closesItself_(closesItself),
      backdrop_(look.backdrop.isValid() ? look.backdrop : backdropColor()) {
  installAccessibleFactory(dialogAccessibleOf);
  setFocusPolicy(Qt::StrongFocus);
  panel_->setObjectName(look.panel);
  auto* col = new QVBoxLayout(panel_);
  col->setContentsMargins(look.padding, look.padding, look.padding, look.padding);
  content->setParent(panel_);
  col->addWidget(content);
  // At least 560 x 360; a content that needs more (a fixed width, a field shown) widens its panel.
  panel_->resize(panel_->sizeHint().expandedTo(QSize(560, 360)));
  // The panel's layout requests are caught so that a content growing, such as a field being shown,
  // re-centres and resizes the panel.
  panel_->installEventFilter(this);
  hide();
}

bool DialogOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::LayoutRequest) placePanel();
  return QWidget::eventFilter(watched, event);
}

void DialogOverlay::setPanelSize(std::optional<QSize> size) {
  if (size == size_) return;
  size_ = size;
  placePanel();
}

void DialogOverlay::placePanel() {
  // At least the common panel; larger while the content needs more (a field shown, an error line).
  const QSize s = (size_ ? *size_ : panel_->sizeHint().expandedTo(QSize(560, 360))).boundedTo(size());
  panel_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

void DialogOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), backdrop_);
}

void DialogOverlay::mousePressEvent(QMouseEvent* event) {
  // The event is accepted either way, so a press anywhere on the overlay does not propagate to the
  // widgets of the window beneath.
  if (!closesItself_ && !panel_->geometry().contains(event->position().toPoint())) emit closeRequested();
  event->accept();
}

void DialogOverlay::keyPressEvent(QKeyEvent* event) {
  // Escape goes up to the window, which closes the dialog on top.
  QWidget::keyPressEvent(event);
}

void DialogOverlay::open(QWidget* opener) {
  opener_ = opener;
  show();
  if (holdsFocus()) return;  // the content chose (the rule dialog's first field)
  QWidget* last = content_->focusWidget();
  // The content's last focused widget is used only if it can still take focus and lies inside this
  // overlay.
  if (canTakeFocus(last) && isAncestorOf(last)) {
    last->setFocus(Qt::OtherFocusReason);
  } else if (!cycleTabStops(panel_, true)) {
    setFocus(Qt::OtherFocusReason);
  }
}

bool DialogOverlay::holdsFocus() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus));
}

// When no stop takes the focus but the focus is already inside, this still reports the move as
// handled, so Qt does not carry the focus out under the backdrop.
bool DialogOverlay::focusNextPrevChild(bool next) { return cycleTabStops(panel_, next) || holdsFocus(); }

void DialogOverlay::resizeEvent(QResizeEvent*) { placePanel(); }

}  // namespace selvane::ui
