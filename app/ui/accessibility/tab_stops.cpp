#include "ui/accessibility/tab_stops.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QObject>
#include <QWidget>

namespace selvane::ui {

namespace {

// Ctrl+Tab leaves a view as Tab does (a view takes no Ctrl+Tab of its own).
class tabLeaver final : public QObject {
 public:
  explicit tabLeaver(QAbstractItemView* view) : QObject(view), view_(view) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != view_ || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!(key->modifiers() & Qt::ControlModifier) || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab))
      return false;
    const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
    // Through the widgets' own focusNextPrevChild, so that a dialog keeps its Tab stops.
    QKeyEvent tab(QEvent::KeyPress, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
    return QCoreApplication::sendEvent(view_, &tab);
  }

 private:
  QAbstractItemView* view_;
};

}  // namespace

void leaveOnTab(QAbstractItemView* view) {
  view->setTabKeyNavigation(false);
  view->installEventFilter(new tabLeaver(view));
}

bool canTakeFocus(const QWidget* widget) {
  return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
         !widget->focusProxy();
}

QList<QWidget*> tabStopsIn(const QWidget* inside) {
  QList<QWidget*> stops;
  if (!inside) return stops;
  // The Tab order is the window's focus chain: the stops under `inside` in that order.
  for (QWidget* at = inside->nextInFocusChain(); at && at != inside; at = at->nextInFocusChain()) {
    if (inside->isAncestorOf(at) && canTakeFocus(at)) stops.push_back(at);
  }
  return stops;
}

bool cycleTabStops(const QWidget* inside, bool next) {
  const QList<QWidget*> stops = tabStopsIn(inside);
  if (stops.isEmpty()) return false;
  // A widget whose focus proxy has the focus counts as the stop it stands for.
  QWidget* focus = QApplication::focusWidget();
  qsizetype here = -1;
  for (qsizetype i = 0; i < stops.size() && here < 0; ++i) {
    if (stops[i] == focus || (focus && stops[i]->isAncestorOf(focus))) here = i;
  }
  const qsizetype n = stops.size();
  const qsizetype to = here < 0 ? (next ? 0 : n - 1) : (next ? (here + 1) % n : (here + n - 1) % n);
  stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

}  // namespace selvane::ui
