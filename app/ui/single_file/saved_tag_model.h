// The saved pane's model: the tags of the saved file read back that the search keeps.
#pragma once

#include <cstdint>
#include <string>

#include <QAbstractListModel>
#include <QModelIndex>
#include <QVariant>

#include "ui/widgets/filtered_model.h"
#include "workspace/engine_types.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// The saved file's listing as read back, narrowed by the search, keyed by each row's Path.
class SavedTagModel final : public FilteredModel<QAbstractListModel, SingleFileSaveResult, std::uint32_t> {
  Q_OBJECT
 public:
  enum roles { keyRole = Qt::UserRole + 1, valueRole };
  using FilteredModel::FilteredModel;
  bool update(const Workspace& w);
  const TagValue* row(int at) const;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::string query_;
};

}  // namespace selvane::ui
