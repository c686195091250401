// The keyboard's Tab stops: views that Tab leaves, and the stops of a part of the window (a dialog
// keeps Tab among its own).
#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QWidget>

namespace selvane::ui {

// Tab, Shift+Tab, Ctrl+Tab and Ctrl+Shift+Tab move the focus out of the view instead of from cell
// to cell; the arrow keys still move inside it.
void leaveOnTab(QAbstractItemView* view);

// Whether the widget can take the focus now (it exists, is shown, enabled, and takes it by Tab).
bool canTakeFocus(const QWidget* widget);

// The Tab stops under `inside`, in the window's Tab order.
QList<QWidget*> tabStopsIn(const QWidget* inside);

// Moves the focus to the next (or previous) Tab stop under `inside`, round from the last to the
// first; false when there is none.
bool cycleTabStops(const QWidget* inside, bool next);

}  // namespace selvane::ui
