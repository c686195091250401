/*
 * Sets up each file table cell's style so that no focus frame is drawn and a selected cell keeps
 * its own text colour.
 */
#include "ui/files/file_cell_delegate.h"

#include <QColor>
#include <QModelIndex>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QVariant>

#include "ui/screen.h"
#include "ui/theme.h"
#include "workspace/files_page.h"
#include "workspace/image_preview.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

void FileCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Clearing the focus flag stops the style from drawing the focus frame.
  option->state &= ~QStyle::State_HasFocus;
  const QVariant foreground = index.data(Qt::ForegroundRole);
  // The cell's foreground becomes the selected text colour, so a selected row still shows, for
  // example, the status colour.
  if (foreground.canConvert<QColor>()) option->palette.setColor(QPalette::HighlightedText, foreground.value<QColor>());
}

}  // namespace selvane::ui
