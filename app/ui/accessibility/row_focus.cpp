#include "ui/accessibility/row_focus.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
#include <QTimer>

namespace selvane::ui {
namespace {

// The view's current row, as a focus on the view's child a screen reader follows.
void tellCurrentRow(QAbstractItemView& view) {
  const QModelIndex current = view.currentIndex();
  if (!view.hasFocus() || !current.isValid()) return;
  QAccessibleInterface* self = QAccessible::queryAccessibleInterface(&view);
  if (!self) return;
  int child = current.row();  // a list of row items
  if (QAccessibleTableInterface* table = self->tableInterface()) {
    // Its children are the cells, after the header's.
    QAccessibleInterface* cell = table->cellAt(current.row(), current.column());
    child = cell ? self->indexOfChild(cell) : -1;
  }
  if (child < 0) return;
  QAccessibleEvent focus(&view, QAccessible::Focus);
  focus.setChild(child);
  QAccessible::updateAccessibility(&focus);
}

class currentRowTeller final : public QObject {
 public:
  explicit currentRowTeller(QAbstractItemView* view) : QObject(view), view_(view) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == view_ && event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
      entered();
    }
    return false;
  }

 private:
  void entered() {
    const QAbstractItemModel* model = view_->model();
    QItemSelectionModel* selection = view_->selectionModel();
    if (!model || !selection || model->rowCount(view_->rootIndex()) == 0) return;
    if (!view_->currentIndex().isValid()) {
      selection->setCurrentIndex(model->index(0, 0, view_->rootIndex()), QItemSelectionModel::NoUpdate);
    }
    // The window tells the view's own focus once its focus-in has been handled: the row after that.
    QTimer::singleShot(0, view_, [view = QPointer<QAbstractItemView>(view_)] {
      if (view) tellCurrentRow(*view);
    });
  }

  QAbstractItemView* view_;
};

}  // namespace

void tellCurrentRowOnFocus(QAbstractItemView* view) { view->installEventFilter(new currentRowTeller(view)); }

}  // namespace selvane::ui
