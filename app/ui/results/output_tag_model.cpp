/*
 * Adapts a TagPreview listing to a four-column table of tag, keyword, VR and value. The base
 * FilteredTableModel holds the listing and the listing positions that a query keeps. filter
 * supplies those positions, and row maps a table row through them back to a TagValue. data answers
 * every role from that one TagValue: text, tooltips, fonts, colours, the indent the delegate
 * paints and the accessible label of the full-value link.
 */
#include "ui/results/output_tag_model.h"

#include <string>
#include <vector>

#include <QLatin1Char>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QStringLiteral>
#include <QVariant>

#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/filtered_table_model.h"
#include "ui/widgets/style.h"
#include "workspace/engine_types.h"
#include "workspace/output_preview.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

OutputTagModel::OutputTagModel(QObject* parent)
    : FilteredTableModel(
          {QStringLiteral("Tag"), QStringLiteral("关键词"), QStringLiteral("VR"), QStringLiteral("输出文件中的实际值")},
          parent) {}

std::vector<std::size_t> OutputTagModel::filter(const TagPreview& listing, const std::string& query) const {
  return visibleOutputTags(listing, query);
}

// Returns null when position() has nothing for the row, for example a row past the kept ones.
// data, key and the page's callers check for null before they use the row.
const TagValue* OutputTagModel::row(int at) const {
  const auto position = this->position(at);
  return position ? &record()->Rows[*position] : nullptr;
}

QString OutputTagModel::key(int at) const {
  const TagValue* r = row(at);
  // The number is the row's index among the kept rows, not its listing index, so a row gets
  // another key once the query changes. For example, row 1 with path 00081115[0].00081150 gives
  // 1:00081115[0].00081150.
  return r ? QString::number(at) + QLatin1Char(':') + text(r->Path) : QString();
}

QVariant OutputTagModel::data(const QModelIndex& index, int role) const {
  const TagValue* r = row(index.row());
  if (!r) return {};
  const int column = index.column();
  // An empty value shows a placeholder word instead of a blank cell. Both the tooltip and the
  // accessible text are built on this same string.
  const QString value = r->Value.empty() ? QStringLiteral("空值") : text(r->Value);
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case 0: return text(r->Tag);
        case 1: return text(r->Keyword);
        case 2: return text(r->VR);
        default: return value;
      }
    case Qt::AccessibleTextRole:
      // A nested row's tag is read out with its path, and a cut value has the truncation note
      // added. Every other cell reads the same text it displays.
      if (column == 0 && r->Depth > 0) return text(r->Tag + " " + r->Path);
      if (column == 3 && r->Truncated) return value + QStringLiteral(" 长值已截断显示");
      return data(index, Qt::DisplayRole);
    case Qt::AccessibleDescriptionRole:
      // Only a value cell that needs the full-value link has a description. The page's RowButton
      // reads this role as the name of its link button, so cells without a link get no button
      // label.
      return column == 3 && needsFullValue(*r) ? text(fullValueLinkLabel(*r)) : QVariant();
    case Qt::ToolTipRole:
      if (column == 0) return text(r->Path);
      if (column == 3) return value;
      return {};
    case Qt::FontRole:
      // These are the same sizes that TagCellDelegate measures and paints with: 12 for tag and
      // keyword, 11 for VR, 13 for value.
      return column == 0 ? pixelFont(12, 400, true) : pixelFont(column == 2 ? 11 : column == 3 ? 13 : 12);
    case Qt::ForegroundRole: return column == 2 ? mutedColor() : inkColor();
    case Qt::UserRole:  // the left indent of the tag cell
      return column == 0 ? tagDepthIndent(r->Depth) : 0;
    default: return {};
  }
}

std::string OutputTagModel::fileName() const { return record() ? record()->FileName : std::string(); }

}  // namespace selvane::ui
