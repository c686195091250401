/*
 * Sets up the pages' tables: rowTable builds a table with no grid, no word wrap and a hidden row
 * header held at one row height, and setColumns then gives each header section its resize mode in
 * order, plus a width for the fixed ones.
 */
#include "ui/workspace_ui/table_views.h"

#include <QAbstractItemModel>

namespace selvane::ui {

QTableView* rowTable(const QString& accessibleName, QAbstractItemModel* model, int rowHeight, QWidget* parent) {
  auto* table = new QTableView(parent);
  table->setAccessibleName(accessibleName);
  table->setModel(model);
  table->setShowGrid(false);
  table->setWordWrap(false);
  table->verticalHeader()->hide();
  // In Fixed mode rows can't be resized, so the default section size set next is the height of
  // every row.
  table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table->verticalHeader()->setDefaultSectionSize(rowHeight);
  return table;
}

void setColumns(QTableView* table, int minimumWidth, std::initializer_list<tableColumn> columns) {
  QHeaderView* header = table->horizontalHeader();
  header->setMinimumSectionSize(minimumWidth);
  int at = 0;
  for (const tableColumn& c : columns) {
    header->setSectionResizeMode(at, c.mode);
    if (c.mode == QHeaderView::Fixed) header->resizeSection(at, c.width);
    ++at;
  }
}

}  // namespace selvane::ui
