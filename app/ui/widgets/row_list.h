// The set-up of a list of rows that a delegate draws.
#pragma once

#include <QAbstractItemView>
#include <QString>

class QListView;

namespace selvane::ui {

// A list of rows that a delegate draws: named for a screen reader, without a frame, scrolled by
// the pixel and never sideways (its rows follow its width). The keyboard enters it on its current
// row, which a screen reader hears (as in a table of rows).
void setUpRowList(QListView* list, const QString& accessibleName, QAbstractItemView::SelectionMode selection);

}  // namespace selvane::ui
