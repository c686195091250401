// The file table's first column: the file name over its series.
#pragma once

#include <QModelIndex>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>

#include "ui/files/file_cell_delegate.h"
#include "ui/screen.h"
#include "workspace/files_page.h"

namespace selvane::ui {

// The file name cell: the document icon beside the name over the series description.
class FileNameDelegate final : public FileCellDelegate {
  Q_OBJECT
 public:
  using FileCellDelegate::FileCellDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // The icon drawn once per pixel ratio, not once per row.
  mutable QPixmap icon_;
};

}  // namespace selvane::ui
