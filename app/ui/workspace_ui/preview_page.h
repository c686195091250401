// Page 2, "修改预览": the preview's summary, its search and the table of every change, before and
// after, over a model that holds the preview's changes and the rows the search keeps.
#pragma once

#include <QAbstractTableModel>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <memory>
#include <vector>

#include "ui/ui_components.h"
#include "ui/workspace_ui.h"
#include "workspace/batch_run.h"

namespace selvane::ui {

class ChangeTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum { secondLineRole = Qt::UserRole + 1 };
  using QAbstractTableModel::QAbstractTableModel;
  // Takes the preview's changes when they are new and filters them when the query changed;
  // answers whether the rows changed.
  bool update(const std::optional<workspacePreview>& preview, std::uint64_t generation, const std::string& query);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  const workspaceChange* change(int row) const;

 private:
  std::shared_ptr<const std::vector<workspaceChange>> changes_;
  std::optional<changeSearch> search_;
  std::vector<std::size_t> shown_;
  std::uint64_t generation_ = ~std::uint64_t{0};
  std::string query_;
};

class PreviewPage final : public ScreenWidget {
  Q_OBJECT
 public:
  PreviewPage(Workspace& w, syncRequest changed, QWidget* parent);
  void sync(const Workspace& w) override;

  SearchInput* search() const { return search_; }
  QTableView* table() const { return table_; }
  ChangeTableModel* model() const { return model_; }
  QLabel* changedFiles() const { return changedFiles_; }
  QLabel* changeCount() const { return changeCount_; }
  bool showingEmptyPanel() const { return body_->currentIndex() == 0; }

 private:
  QStackedWidget* body_;
  QLabel* changedFiles_;
  QLabel* changeCount_;
  SearchInput* search_;
  QTableView* table_;
  ChangeTableModel* model_;
  std::uint64_t scrolledGeneration_ = 0;
};

}  // namespace selvane::ui
