// The tag list's model: the rows of a file's tags that the search keeps.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QModelIndex>
#include <QVariant>

#include "ui/screen.h"
#include "ui/widgets/filtered_model.h"
#include "workspace/engine_types.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

// The rows of one listing that a search keeps; each row answers its path as its key.
class TagListModel final : public FilteredModel<QAbstractListModel, std::vector<TagValue>, std::uint32_t> {
  Q_OBJECT
 public:
  enum roles { pathRole = Qt::UserRole + 1, vrRole, valueRole, linkRole, depthRole };
  using FilteredModel::FilteredModel;
  void setRows(tagRows rows, std::vector<std::uint32_t> shown) { show(std::move(rows), std::move(shown)); }
  const TagValue* row(int at) const;
  QVariant data(const QModelIndex& index, int role) const override;
};

}  // namespace selvane::ui
