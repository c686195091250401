// The set-up the pages' tables share: rows of one height with no grid, no wrapping and no row
// numbers, and header columns that either stretch or keep a fixed width.
#pragma once

#include <QHeaderView>
#include <QString>
#include <QTableView>
#include <initializer_list>

class QAbstractItemModel;

namespace selvane::ui {

// A table over the model, named for a screen reader, every row rowHeight pixels high.
QTableView* rowTable(const QString& accessibleName, QAbstractItemModel* model, int rowHeight, QWidget* parent);

// One header column: it stretches, or stays at its width.
struct tableColumn {
  QHeaderView::ResizeMode mode = QHeaderView::Stretch;
  int width = 0;
};
constexpr tableColumn stretchedColumn() { return {QHeaderView::Stretch, 0}; }
constexpr tableColumn fixedColumn(int width) { return {QHeaderView::Fixed, width}; }

// The header's columns from the first, none narrower than minimumWidth.
void setColumns(QTableView* table, int minimumWidth, std::initializer_list<tableColumn> columns);

}  // namespace selvane::ui
