#include "ui/keyboard_focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "ui/theme.h"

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

// Watches every key the application delivers for Return and Enter on a focused button.
class returnPresser final : public QObject {
 public:
  explicit returnPresser(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
      return false;
    // Only where the key starts: a key going up from a child is the child's, which ignored it.
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || button != QApplication::focusWidget() || !button->isEnabled() || !pushes(button)) return false;
    // Held down, it presses once, as Space does.
    if (!key->isAutoRepeat()) button->click();
    return true;
  }

 private:
  static bool pushes(QAbstractButton* button) {
    if (auto* push = qobject_cast<QPushButton*>(button)) return !push->autoDefault() && !push->isDefault();
    return qobject_cast<QToolButton*>(button) || qobject_cast<RowButton*>(button);
  }
};

}  // namespace

void pressButtonsOnReturn() { installOnApplication<returnPresser>(); }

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

// ---- the real button over a drawn one -------------------------------------------------------------

RowButton::RowButton(QAbstractItemView* view, drawn row)
    : QAbstractButton(view->parentWidget()), view_(view), row_(std::move(row)) {
  pressButtonsOnReturn();
  setObjectName(QStringLiteral("rowButton"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  hide();
  QWidget::setTabOrder(view_, this);
  view_->installEventFilter(this);
  view_->viewport()->installEventFilter(this);
  const auto follows = [this] { follow(); };
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, follows);
  connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, follows);
  if (QAbstractItemModel* model = view_->model()) {
    connect(model, &QAbstractItemModel::modelReset, this, follows);
    connect(model, &QAbstractItemModel::layoutChanged, this, follows);
    connect(model, &QAbstractItemModel::rowsInserted, this, follows);
    connect(model, &QAbstractItemModel::rowsRemoved, this, follows);
    connect(model, &QAbstractItemModel::dataChanged, this, follows);
  }
  if (QItemSelectionModel* selection = view_->selectionModel())
    connect(selection, &QItemSelectionModel::currentChanged, this, follows);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (on_.isValid()) emit pressedOn(on_.row());
  });
}

void RowButton::follow() {
  const QModelIndex current = view_->currentIndex();
  QRect at;
  if (current.isValid() && view_->isVisibleTo(parentWidget()) && row_.place) {
    at = row_.place(view_->visualRect(current), current);
    // Only while the whole button is in sight: a half-scrolled row's button would lie on the header.
    if (!view_->viewport()->rect().contains(at)) at = QRect();
  }
  if (at.isEmpty()) {
    on_ = QPersistentModelIndex();
    if (hasFocus()) view_->setFocus(Qt::OtherFocusReason);
    hide();
    return;
  }
  on_ = QPersistentModelIndex(current);
  const QString label = row_.label ? row_.label(current) : QString();
  if (accessibleName() != label) setAccessibleName(label);
  setEnabled(!row_.enabled || row_.enabled(current));
  setGeometry(QRect(view_->viewport()->mapTo(parentWidget(), at.topLeft()), at.size()));
  show();
  raise();
}

void RowButton::paintEvent(QPaintEvent*) {
  // The view draws the button itself; this one marks the keyboard's place on it.
  if (!hasFocus()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
  p.setPen(QPen(accentColor(), 2));
  p.drawPath(frame);
}

bool RowButton::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      if (watched != view_) break;
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool presses = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
      if (!presses || (key->modifiers() & ~Qt::KeypadModifier)) break;
      follow();
      if (!on_.isValid()) break;  // a row without a button: the view's own keys
      if (isEnabled()) emit pressedOn(on_.row());
      return true;
    }
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest: follow(); break;
    default: break;
  }
  return QAbstractButton::eventFilter(watched, event);
}

}  // namespace selvane::ui
