// The file table's model: the scan's files that the search keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractTableModel>
#include <QModelIndex>
#include <QVariant>

#include "ui/screen.h"
#include "ui/widgets/filtered_model.h"
#include "workspace/files_page.h"
#include "workspace/records.h"

namespace selvane::ui {

// The visible files: positions into the model's own copy of the scan's files. The workspace drops
// its scan while this page may be hidden (a failed import or re-scan), and a screen reader still
// walks the hidden table, so the rows never point into the workspace.
class FileTableModel final : public FilteredModel<QAbstractTableModel, std::vector<workspaceFile>, std::uint32_t> {
  Q_OBJECT
 public:
  enum roles { seriesRole = Qt::UserRole + 1 };
  using files = std::shared_ptr<const std::vector<workspaceFile>>;
  using FilteredModel::FilteredModel;
  // None: no rows.
  void setFiles(files all, std::vector<std::uint32_t> visible);
  const workspaceFile* file(int row) const;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  const std::vector<std::uint32_t>& visible() const { return shown(); }
};

}  // namespace selvane::ui
