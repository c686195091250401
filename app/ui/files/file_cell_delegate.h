// The file table's cells: their text without a focus frame.
#pragma once

#include <QModelIndex>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "ui/screen.h"
#include "workspace/files_page.h"

namespace selvane::ui {

// The table's cells: a selected row keeps each cell's own colour, and no focus frame is drawn.
class FileCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace selvane::ui
