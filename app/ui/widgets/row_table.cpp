/*
 * Builds and styles the read-only tables of text rows. rowTable makes the view over a model and
 * fixes its row heights through the hidden vertical header. setColumns then sets the horizontal
 * header's columns in order, and setPaleSelection swaps the highlight colours of any item view.
 */
#include "ui/widgets/row_table.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QColor>
#include <QHeaderView>
#include <QPalette>
#include <QString>
#include <QTableView>
#include <QWidget>

#include "ui/accessibility/row_focus.h"
#include "ui/accessibility/tab_stops.h"
#include "ui/theme.h"

namespace selvane::ui {

QTableView* rowTable(const QString& accessibleName, QAbstractItemModel* model, int rowHeight, QWidget* parent,
                     QAbstractItemView::ScrollMode scroll) {
  auto* table = new QTableView(parent);
  table->setAccessibleName(accessibleName);
  table->setModel(model);
  table->setShowGrid(false);
  table->setWordWrap(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  leaveOnTab(table);
  tellCurrentRowOnFocus(table);
  table->setVerticalScrollMode(scroll);
  QHeaderView* rows = table->verticalHeader();
  rows->hide();
  // A rowHeight of 0 or below lets each row take the height of its cells; 28 fixes every row at 28
  // px.
  if (rowHeight > 0) {
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(rowHeight);
  } else {
    rows->setSectionResizeMode(QHeaderView::ResizeToContents);
  }
  return table;
}

void setColumns(QTableView* table, int minimumWidth, std::initializer_list<tableColumn> columns) {
  QHeaderView* header = table->horizontalHeader();
  header->setMinimumSectionSize(minimumWidth);
  int at = 0;
  for (const tableColumn& c : columns) {
    // Sections are numbered from 0 in list order, and a Stretch column's width is not used: for
    // two stretched columns and fixedColumn(80), only section 2 is resized, to 80 px.
    header->setSectionResizeMode(at, c.mode);
    if (c.mode == QHeaderView::Fixed) header->resizeSection(at, c.width);
    ++at;
  }
}

void setPaleSelection(QAbstractItemView* view) {
  QPalette pale = view->palette();
  pale.setColor(QPalette::Highlight, QColor(0xed, 0xf3, 0xfe));
  pale.setColor(QPalette::HighlightedText, inkColor());
  view->setPalette(pale);
}

}  // namespace selvane::ui
