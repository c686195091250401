// The tables of text rows: the table over a model, its header's columns and its pale selection.
#pragma once

#include <initializer_list>

#include <QAbstractItemView>
#include <QHeaderView>
#include <QString>
#include <QWidget>

class QAbstractItemModel;
class QTableView;

namespace selvane::ui {

// A table of text rows over the model: named for a screen reader, without a grid or row numbers,
// never edited in place, each cell's text on one line (a delegate that wraps measures its own
// rows). Its rows are rowHeight px high, or each as tall as its cells when rowHeight is 0. It
// scrolls by the pixel unless `scroll` says by the row, and Tab leaves it. The keyboard enters it
// on its current row, which a screen reader hears.
QTableView* rowTable(const QString& accessibleName, QAbstractItemModel* model, int rowHeight, QWidget* parent,
                     QAbstractItemView::ScrollMode scroll = QAbstractItemView::ScrollPerPixel);

// One header column: it stretches, or stays at its width.
struct tableColumn {
  QHeaderView::ResizeMode mode = QHeaderView::Stretch;
  int width = 0;
};
constexpr tableColumn stretchedColumn() { return {QHeaderView::Stretch, 0}; }
constexpr tableColumn fixedColumn(int width) { return {QHeaderView::Fixed, width}; }

// The header's columns from the first, none narrower than minimumWidth.
void setColumns(QTableView* table, int minimumWidth, std::initializer_list<tableColumn> columns);

// The pale selection of a table: the accent as #edf3fe behind ordinary text.
void setPaleSelection(QAbstractItemView* view);

}  // namespace selvane::ui
