// A view's copy shortcut and its rows' menus.
#pragma once

#include <functional>
#include <vector>

#include <QAbstractItemView>
#include <QModelIndex>
#include <QString>

namespace selvane::ui {

// One action of a row's menu.
struct rowAction {
  QString label;
  std::function<void()> run;
};

// Ctrl+C on the view copies its current row or cell, and a right click on a row opens the row's
// menu: the actions `menu` gives for the index under the pointer, none for a place without a row.
// The menu key and Shift+F10 open the current row's menu.
void copyOnRequest(QAbstractItemView* view, std::function<void(const QModelIndex& current)> copy,
                   std::function<std::vector<rowAction>(const QModelIndex& at)> menu);

}  // namespace selvane::ui
