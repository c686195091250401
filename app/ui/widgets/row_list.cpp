/*
 * Gives a list view of delegate-drawn rows its screen-reader name, no frame, the caller's
 * selection mode, per-pixel scrolling and no horizontal scroll bar.
 */
#include "ui/widgets/row_list.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QListView>
#include <QString>

#include "ui/accessibility/row_focus.h"

namespace selvane::ui {

void setUpRowList(QListView* list, const QString& accessibleName, QAbstractItemView::SelectionMode selection) {
  list->setAccessibleName(accessibleName);
  list->setFrameShape(QFrame::NoFrame);
  list->setSelectionMode(selection);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tellCurrentRowOnFocus(list);
}

}  // namespace selvane::ui
