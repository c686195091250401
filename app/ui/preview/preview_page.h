// The preview page: the preview's summary, its search and the table of the changes it found.
#pragma once

#include <cstdint>

#include <QLabel>
#include <QModelIndex>
#include <QStackedWidget>
#include <QTableView>
#include <QWidget>

#include "ui/preview/change_table_model.h"
#include "ui/screen.h"
#include "ui/widgets/search_input.h"
#include "workspace/batch_run.h"
#include "workspace/workspace.h"

namespace selvane::ui {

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
