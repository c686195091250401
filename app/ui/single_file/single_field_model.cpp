/*
 * Feeds the editor's field list from the single-file edit state and answers the roles that
 * SingleFieldDelegate paints and that screen readers read. update resets the model only when the
 * snapshot or the query changes. Otherwise it refreshes the staged, selected and edit-enabled
 * marks with one dataChanged over all rows.
 */
#include "ui/single_file/single_field_model.h"

#include <string>
#include <utility>
#include <vector>

#include <QModelIndex>
#include <QVariant>

#include "ui/widgets/display_text.h"
#include "workspace/engine_types.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {

bool SingleFieldModel::update(const singleFileEditState& edit) {
  // The snapshot is compared with the one already held. filled_ forces the first call to fill the
  // model.
  const bool fresh = !filled_ || edit.snapshot != shared() || edit.query != query_;
  if (fresh) {
    beginResetModel();
    assign(edit.snapshot, shownSingleFields(edit));
    query_ = edit.query;
    filled_ = true;
  }
  std::vector<std::string> staged;
  staged.reserve(edit.values.size());
  // data looks tags up with binary_search, so staged_ must come out in tag order as edit.values is
  // iterated.
  for (const auto& [tag, value] : edit.values) staged.push_back(tag);
  const bool enabled = !unstaged(edit);
  const bool marks = staged != staged_ || edit.selected != selected_ || enabled != editEnabled_;
  staged_ = std::move(staged);
  selected_ = edit.selected;
  editEnabled_ = enabled;
  // The marks are stored before endResetModel, so views that read data after the reset see them. A
  // reset already repaints every row, and an empty list has no index(0) to signal.
  if (fresh) {
    endResetModel();
  } else if (marks && !shown().empty()) {
    emit dataChanged(index(0), index(rowCount() - 1));
  }
  return fresh;
}

const SingleFileEditField* SingleFieldModel::field(int row) const {
  const auto at = position(row);
  return at ? &record()->Fields[*at] : nullptr;
}

QVariant SingleFieldModel::data(const QModelIndex& index, int role) const {
  const SingleFileEditField* f = field(index.row());
  if (!f) return {};
  const bool staged = std::binary_search(staged_.begin(), staged_.end(), f->Tag);
  switch (role) {
    case Qt::DisplayRole: return text(f->Keyword);
    // Joins the row and the Tag; for example, row 1 holding PatientName gives "1:00100010".
    case keyRole: return text(std::to_string(index.row()) + ":" + f->Tag);
    case tagRole: return text(f->Tag);
    case metaRole: return text(f->Tag + " · " + f->VR);
    case valueRole: return text(shortValue(f->Value));
    case editableRole: return f->Editable;
    case stagedRole: return staged;
    case selectedRole: return f->Tag == selected_;
    case Qt::ToolTipRole: return f->Editable ? QVariant() : text(f->ReadOnlyReason);
    case Qt::AccessibleTextRole:
      return text(f->Keyword + " · " + f->Tag + " · " + f->VR + " · " + shortValue(f->Value) +
                  (staged ? " · 待保存" : ""));
    case Qt::AccessibleDescriptionRole:
      if (f->Editable) return text("编辑 " + f->Tag);
      // The engine's reasons say "只读：" themselves.
      return text(f->ReadOnlyReason.starts_with("只读") ? f->ReadOnlyReason : "只读：" + f->ReadOnlyReason);
    default: return {};
  }
}

}  // namespace selvane::ui
