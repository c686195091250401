#include "ui/widgets/row_menu.h"

#include <utility>

#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "ui/accessibility/popup_quiet.h"

namespace selvane::ui {

namespace {

// Watches a table and its viewport for the copy shortcut and the row menu: a right click opens the
// menu of the row under the pointer; the menu key and Shift+F10, as elsewhere on the desktop, that
// of the current row, below the row's current cell.
class copyFilter final : public QObject {
 public:
  copyFilter(QAbstractItemView* view, std::function<void(const QModelIndex&)> copy,
             std::function<std::vector<rowAction>(const QModelIndex&)> menu)
      : QObject(view), view_(view), copy_(std::move(copy)), menu_(std::move(menu)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event's type first: while the view is taken down, it is no longer a scroll area.
    if (event->type() == QEvent::KeyPress && watched == view_) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Copy)) {
        copy_(view_->currentIndex());
        return true;
      }
      if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) return openForCurrent();
    }
    if (event->type() == QEvent::ContextMenu) {
      const auto* asked = static_cast<QContextMenuEvent*>(event);
      if (watched == view_ && asked->reason() == QContextMenuEvent::Keyboard) return openForCurrent();
      if (watched == view_->viewport()) return open(view_->indexAt(asked->pos()), asked->globalPos());
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool openForCurrent() {
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid()) return false;
    view_->scrollTo(current);
    const QRect cell = view_->visualRect(current);
    return open(current, view_->viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom())), true);
  }
  bool open(const QModelIndex& at, const QPoint& where, bool fromKeyboard = false) {
    const std::vector<rowAction> offered = menu_(at);
    if (offered.empty()) return false;
    QMenu actions(view_);
    for (const rowAction& a : offered) actions.addAction(a.label);
    // Opened from the keyboard, it starts on its first action, which a screen reader says.
    if (fromKeyboard) {
      QTimer::singleShot(0, &actions, [&actions] {
        if (!actions.activeAction()) actions.setActiveAction(actions.actions().value(0));
      });
    }
    QAction* chosen = actions.exec(where);
    const auto index = actions.actions().indexOf(chosen);
    if (chosen && index >= 0) offered[static_cast<std::size_t>(index)].run();
    return true;
  }

 private:
  QAbstractItemView* view_;
  std::function<void(const QModelIndex&)> copy_;
  std::function<std::vector<rowAction>(const QModelIndex&)> menu_;
};

}  // namespace

void copyOnRequest(QAbstractItemView* view, std::function<void(const QModelIndex& current)> copy,
                   std::function<std::vector<rowAction>(const QModelIndex& at)> menu) {
  keepActivationQuietUnderPopups();
  auto* filter = new copyFilter(view, std::move(copy), std::move(menu));
  view->installEventFilter(filter);
  view->viewport()->installEventFilter(filter);
}

}  // namespace selvane::ui
