// The change table's model: the preview's changes that the search keeps, and the fonts of its texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QFont>
#include <QModelIndex>
#include <QObject>
#include <QVariant>

#include "ui/screen.h"
#include "ui/widgets/filtered_table_model.h"
#include "workspace/batch_run.h"
#include "workspace/records.h"

namespace selvane::ui {

class ChangeTableModel final : public FilteredTableModel<workspacePreview> {
  Q_OBJECT
 public:
  enum { secondLineRole = Qt::UserRole + 1 };
  explicit ChangeTableModel(QObject* parent);
  QVariant data(const QModelIndex& index, int role) const override;
  const workspaceChange* change(int row) const;
  // The value behind a cell of "原始值" (1) or "修改后的值" (2), as the file has it (an absent
  // value copies as empty); none for the other columns.
  std::optional<std::string> copyValue(const QModelIndex& index) const;

 private:
  void prepare(const workspacePreview* preview) override;
  std::vector<std::size_t> filter(const workspacePreview& preview, const std::string& query) const override;
  std::optional<changeSearch> search_;
};

inline QFont sized(int pixelSize, int weight = 400) {
  QFont f;
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

}  // namespace selvane::ui
