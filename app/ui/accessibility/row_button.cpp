/*
 * RowButton keeps a real button lying over the one a delegate draws into the view's current row.
 * The constructor connects scrolling, model changes, current-row changes and geometry events of
 * the view and its viewport to follow(), which recomputes place, label and enabled state from the
 * drawn callbacks. The row it lies on is kept in on_; a click, or Return, Enter or Space on the
 * view, emits pressedOn with that row.
 */
#include "ui/accessibility/row_button.h"

#include <utility>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QModelIndex>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPersistentModelIndex>
#include <QRect>
#include <QRectF>
#include <QScrollBar>
#include <QString>
#include <QStringLiteral>
#include <QWidget>

#include "ui/accessibility/return_keys.h"
#include "ui/theme.h"

namespace selvane::ui {

RowButton::RowButton(QAbstractItemView* view, drawn row)
    : QAbstractButton(view->parentWidget()), view_(view), row_(std::move(row)) {
  pressButtonsOnReturn();
  setObjectName(QStringLiteral("rowButton"));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  hide();
  // Makes the button the Tab stop right after the view.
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
    // on_ is a persistent index, so a removed row leaves it invalid and the click emits nothing.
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
    // The focus goes back to the view before hiding, so the keyboard does not lose its place.
    if (hasFocus()) view_->setFocus(Qt::OtherFocusReason);
    hide();
    return;
  }
  on_ = QPersistentModelIndex(current);
  const QString label = row_.label ? row_.label(current) : QString();
  // Set only on change, so each follow does not send a name change to a screen reader.
  if (accessibleName() != label) setAccessibleName(label);
  // A disabled button is not a Tab stop, yet it still lies on the row with its label.
  setEnabled(!row_.enabled || row_.enabled(current));
  // place answers in viewport coordinates; the top-left is mapped into the parent's.
  setGeometry(QRect(view_->viewport()->mapTo(parentWidget(), at.topLeft()), at.size()));
  show();
  // Raised so it lies above the view it is a sibling of.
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
      // Only keys on the view itself; on the focused button, Space is QAbstractButton's own and
      // Return is the application filter's.
      if (watched != view_) break;
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool presses = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
      if (!presses || (key->modifiers() & ~Qt::KeypadModifier)) break;
      // Brought up to date first, so the press goes to the row that is current now.
      follow();
      if (!on_.isValid()) break;  // a row without a button: the view's own keys
      // A disabled button still takes the key, so the view does not activate the row either.
      if (isEnabled()) emit pressedOn(on_.row());
      return true;
    }
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    // These come from both the view and its viewport, each of which can move the row's rectangle.
    case QEvent::LayoutRequest: follow(); break;
    default: break;
  }
  return QAbstractButton::eventFilter(watched, event);
}

}  // namespace selvane::ui
