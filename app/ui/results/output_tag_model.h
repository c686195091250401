// The output tag table's model: the output file's tags that the search keeps.
#pragma once

#include <string>
#include <vector>

#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QVariant>

#include "ui/screen.h"
#include "ui/widgets/filtered_table_model.h"
#include "workspace/engine_types.h"

namespace selvane::ui {

// The rows of a tag listing that a query keeps; rebuilt when the listing or the query changes.
class OutputTagModel final : public FilteredTableModel<TagPreview> {
  Q_OBJECT
 public:
  explicit OutputTagModel(QObject* parent);
  QVariant data(const QModelIndex& index, int role) const override;
  std::size_t total() const { return record() ? record()->Rows.size() : 0; }
  const TagValue* row(int at) const;
  // "%d:%s": the row's position among the matching rows and its path.
  QString key(int at) const;
  // The listing's file name, which the full-value dialog shows.
  std::string fileName() const;

 private:
  std::vector<std::size_t> filter(const TagPreview& listing, const std::string& query) const override;
};

}  // namespace selvane::ui
