/*
 * Keeps the saved listing filtered. update() compares the saved result and the query with what is
 * shown, and on a change hands show() the record with the indices of the rows that match the
 * query. row() and data() then read the preview's rows through those positions.
 */
#include "ui/single_file/saved_tag_model.h"

#include <cstdint>
#include <vector>

#include <QModelIndex>
#include <QVariant>

#include "ui/widgets/display_text.h"
#include "workspace/engine_types.h"
#include "workspace/single_file_editor.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

bool SavedTagModel::update(const Workspace& w) {
  const auto& edit = w.singleEdit;
  // Returns false when neither the result nor the query changed, so the caller can skip work.
  if (edit.saved == shared() && edit.query == query_) return false;
  query_ = edit.query;
  const auto& saved = edit.saved;
  show(saved,
       saved && saved->Preview ? matchingTagRowIndices(w, saved->Preview->Rows, query_) : std::vector<std::uint32_t>{});
  return true;
}

const TagValue* SavedTagModel::row(int at) const {
  const auto p = position(at);
  // Null when position() yields nothing or the record has no preview.
  return p && record()->Preview ? &record()->Preview->Rows[*p] : nullptr;
}

QVariant SavedTagModel::data(const QModelIndex& index, int role) const {
  const TagValue* r = row(index.row());
  if (!r) return {};
  switch (role) {
    case Qt::DisplayRole: return text(r->Path + " · " + r->Keyword + " · " + r->VR);
    case keyRole: return text(r->Path);
    case valueRole: return text(r->Value);
    // The spoken text adds the value to the heading's three fields. Any other role gets an empty
    // QVariant.
    case Qt::AccessibleTextRole: return text(r->Path + " · " + r->Keyword + " · " + r->VR + " · " + r->Value);
    default: return {};
  }
}

}  // namespace selvane::ui
