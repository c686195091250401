// Page 2, "修改预览": the preview's summary, its search and the table of every change, before and
// after, over a model that holds the preview's changes and the rows the search keeps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QStackedWidget>
#include <QTableView>

#include "ui/filtered_model.h"
#include "ui/screen.h"
#include "ui/widgets/search_input.h"
#include "workspace/batch_run.h"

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

class PreviewPage final : public ScreenWidget {
  Q_OBJECT
 public:
  PreviewPage(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w) override;
  // No row outlives its preview, shown or not.
  void syncHidden(const Workspace& w) override;

 private:
  // Ctrl+C and the row menu copy the values of the table.
  void copy(const QModelIndex& index);
  Workspace& w_;
  syncRequest changed_;
  QLabel* emptyText_ = nullptr;
  QStackedWidget* body_;
  QLabel* changedFiles_;
  QLabel* changeCount_;
  SearchInput* search_;
  QTableView* table_;
  ChangeTableModel* model_;
  std::uint64_t scrolledGeneration_ = 0;
};

}  // namespace selvane::ui
