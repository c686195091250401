/*
 * Serves the file table from a shared copy of the scan's files and a list of positions into that
 * copy. setFiles hands both to the filtered base class, and file maps a table row to its record.
 * data turns each record into the four columns' text, font, colour and tool tip, plus a series
 * role that the name delegate reads.
 */
#include "ui/files/file_table_model.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <QModelIndex>
#include <QString>
#include <QVariant>

#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/style.h"
#include "workspace/files_page.h"
#include "workspace/image_preview.h"
#include "workspace/records.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

void FileTableModel::setFiles(files all, std::vector<std::uint32_t> visible) {
  // Positions at or past the list's size are dropped, for example 7 in a list of 5 files. With a
  // null list the positions pass through unchanged.
  if (all) std::erase_if(visible, [&all](std::uint32_t at) { return at >= all->size(); });
  show(std::move(all), std::move(visible));
}

const workspaceFile* FileTableModel::file(int row) const {
  const auto at = position(row);
  // A row that position does not resolve has no file, so data returns an empty value for it.
  return at ? &(*record())[*at] : nullptr;
}

// Only the top level has columns: a valid parent is a cell, and a cell has no children.
int FileTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* titles[] = {"文件名", "类型", "大小", "状态"};
  return section >= 0 && section < 4 ? QString::fromUtf8(titles[section]) : QVariant();
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
  const workspaceFile* f = file(index.row());
  if (!f) return {};
  const fileStatus status = fileStatusOf(*f);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      switch (index.column()) {
        // For the name column, the accessible text adds the series description. The delegate draws
        // that description under the name, but the display text does not contain it.
        case 0: return role == Qt::DisplayRole ? text(f->FileName) : text(f->FileName + " " + f->SeriesDescription);
        case 1: return text(f->Modality);
        case 2: return text(readableBytes(f->Size));
        default: return QString::fromUtf8(fileStatusText(status));
      }
    case seriesRole: return text(f->SeriesDescription);
    case Qt::FontRole: return index.column() == 0 ? pixelFont(13) : pixelFont(12);
    case Qt::ForegroundRole:
      // Only the status column takes its colour from the status: the danger colour for invalid,
      // the warning colour for warning, and the success colour for any other status.
      if (index.column() == 3) {
        return status == fileStatus::invalid   ? dangerColor()
               : status == fileStatus::warning ? warningColor()
                                               : successColor();
      }
      return index.column() == 0 ? inkColor() : mutedColor();
    // The name cell's tool tip gives the full path; the other cells have no tool tip.
    case Qt::ToolTipRole: return index.column() == 0 ? text(f->Path) : QVariant();
    default: return {};
  }
}

}  // namespace selvane::ui
