/*
 * Answers the view's questions about one kept row. row() turns a list position into the listing's
 * row through position() and record(), and data() hands each field under its own role as display
 * text made by text(), with the value shortened by shortValue().
 */
#include "ui/tags/tag_list_model.h"

#include <QModelIndex>
#include <QString>
#include <QVariant>

#include "ui/screen.h"
#include "ui/widgets/display_text.h"
#include "workspace/engine_types.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

// Null when position() has no entry for the index, so data() answers an empty variant for that
// row.
const TagValue* TagListModel::row(int at) const {
  const auto p = position(at);
  return p ? &(*record())[*p] : nullptr;
}

QVariant TagListModel::data(const QModelIndex& index, int role) const {
  const TagValue* r = row(index.row());
  if (!r) return {};
  switch (role) {
    case Qt::DisplayRole: return text(r->Keyword);
    case pathRole: return text(r->Path);
    case vrRole: return text(r->VR);
    case valueRole: return text(shortValue(r->Value));
    // Empty when the row needs no full value; the delegate reads that empty text as "no link" and
    // then gives the row neither a link rect nor the link's height.
    case linkRole: return needsFullValue(*r) ? text(fullValueLinkText(*r)) : QString();
    case depthRole: return r->Depth;
    case Qt::AccessibleTextRole: return text(r->Keyword + " " + r->VR + " " + r->Path + " " + shortValue(r->Value));
    case Qt::AccessibleDescriptionRole: return needsFullValue(*r) ? text(fullValueLinkLabel(*r)) : QString();
    default: return {};
  }
}

}  // namespace selvane::ui
