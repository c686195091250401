// The editor's field list model: the file's fields that the search keeps.
#pragma once

#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QModelIndex>
#include <QVariant>

#include "ui/widgets/filtered_model.h"
#include "workspace/engine_types.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// The snapshot's fields that the editor's search keeps, keyed "%d:%s" by position and Tag.
class SingleFieldModel final : public FilteredModel<QAbstractListModel, SingleFileEditSnapshot> {
  Q_OBJECT
 public:
  enum roles { keyRole = Qt::UserRole + 1, tagRole, metaRole, valueRole, editableRole, stagedRole, selectedRole };
  using FilteredModel::FilteredModel;
  // Refilters only when the snapshot or the query changed; answers whether the rows changed.
  bool update(const singleFileEditState& edit);
  const SingleFileEditField* field(int row) const;
  // The fields' edit buttons, disabled while the selected field has an unstaged change.
  bool editEnabled() const { return editEnabled_; }
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::string query_;
  std::vector<std::string> staged_;
  std::string selected_;
  bool editEnabled_ = true;
  bool filled_ = false;
};

}  // namespace selvane::ui
