/*
 * Serves the change table's rows from the preview's change list. A search built over that list
 * picks the rows a query keeps, and change maps a shown row back to its change. From that change,
 * data gives each column its text, font and colour, and copyValue gives the value behind a cell
 * for copying.
 */
#include "ui/preview/change_table_model.h"

#include <optional>
#include <string>
#include <vector>

#include <QModelIndex>
#include <QObject>
#include <QStringLiteral>
#include <QVariant>

#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/filtered_table_model.h"
#include "workspace/batch_run.h"
#include "workspace/records.h"

namespace selvane::ui {

ChangeTableModel::ChangeTableModel(QObject* parent)
    : FilteredTableModel({QStringLiteral("文件 / Tag"), QStringLiteral("原始值"), QStringLiteral("修改后的值"),
                          QStringLiteral("状态")},
                         parent) {}

// Drops the old search before building a new one over the preview's changes; with no preview none
// is left, and filter then keeps no rows.
void ChangeTableModel::prepare(const workspacePreview* preview) {
  search_.reset();
  if (preview) search_.emplace(preview->Changes);
}

std::vector<std::size_t> ChangeTableModel::filter(const workspacePreview&, const std::string& query) const {
  return search_ ? search_->find(query) : std::vector<std::size_t>{};
}

const workspaceChange* ChangeTableModel::change(int row) const {
  // A row with no position gives null, which data and copyValue turn into no value.
  const auto at = position(row);
  return at ? &record()->Changes[*at] : nullptr;
}

std::optional<std::string> ChangeTableModel::copyValue(const QModelIndex& index) const {
  const workspaceChange* c = change(index.row());
  // Only the two value columns copy, and an absent value becomes an empty string: a change whose
  // after-value is absent copies as empty from column 2.
  if (!c || (index.column() != 1 && index.column() != 2)) return std::nullopt;
  const std::optional<std::string>& value = index.column() == 1 ? shownBefore(*c) : shownAfter(*c);
  return value.value_or(std::string());
}

QVariant ChangeTableModel::data(const QModelIndex& index, int role) const {
  const workspaceChange* c = change(index.row());
  if (!c) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      switch (column) {
        case 0: return text(c->Keyword);
        case 1: return text(changeValueText(shownBefore(*c)));
        case 2: return text(changeValueText(shownAfter(*c)));
        default: return text(changeStatusText(*c));
      }
    case Qt::AccessibleTextRole:
      // Readers get the keyword, tag and file name as one string, since the delegate draws the
      // second line apart; other columns read as their display text.
      if (column == 0) return text(c->Keyword + " " + c->Tag + " · " + c->FileName);
      return data(index, Qt::DisplayRole);
    case secondLineRole: return column == 0 ? text(c->Tag + " · " + c->FileName) : QVariant();
    case Qt::FontRole: return sized(column == 3 ? 12 : 14);
    case Qt::ForegroundRole:
      switch (column) {
        case 1: return mutedColor();
        case 2: return accentColor();
        // Skipped changes show their status muted, all others in the accent colour.
        case 3: return changeSkipped(*c) ? mutedColor() : accentColor();
        default: return inkColor();
      }
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default: return {};
  }
}

}  // namespace selvane::ui
