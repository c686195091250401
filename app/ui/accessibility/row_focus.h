// The row a screen reader hears as the keyboard enters a list or a table. Qt tells a view's
// current row, if at all, before it tells the focus of the view itself, which the reader then takes
// as the last word: Tab into a table said only the table, and its first row was heard only by going
// down and back up.
#pragma once

#include <QAbstractItemView>

namespace selvane::ui {

// The focus entering the view by the keyboard (Tab, a shortcut, the window or a popup giving it
// back) lands on its current row, the first when none is current, and that row is told after the
// view. A click sets and tells its own row.
void tellCurrentRowOnFocus(QAbstractItemView* view);

}  // namespace selvane::ui
