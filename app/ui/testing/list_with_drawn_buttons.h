// A list between two buttons whose rows draw buttons that a RowButton stands over.
#pragma once

#include <QListView>
#include <QRect>

#include "ui/accessibility/row_button.h"
#include "view_between_buttons.h"

namespace selvane::ui {

// A list whose rows 0 and 2 draw a button at their right end; row 2's cannot be pressed.
struct listWithDrawnButtons : viewBetweenButtons {
  listWithDrawnButtons() : viewBetweenButtons(new QListView) {
    view->setModel(rowsOf(3, 1, view));
    button = new RowButton(view, {[](const QRect& row, const QModelIndex& at) {
                                    return at.row() == 1 ? QRect() : QRect(row.right() - 60, row.top() + 2, 50, 12);
                                  },
                                  [](const QModelIndex& at) { return QStringLiteral("编辑 r%1").arg(at.row()); },
                                  [](const QModelIndex& at) { return at.row() != 2; }});
  }
  void goTo(int row) {
    view->setFocus();
    view->setCurrentIndex(view->model()->index(row, 0));
  }
  RowButton* button = nullptr;
};

}  // namespace selvane::ui
