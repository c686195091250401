// The files page: the scan's counts, the file search, the file table and the inspector of the
// selected file. The loads the shown file needs start from its sync.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <QLabel>
#include <QTableView>
#include <QWidget>

#include "ui/files/file_inspector.h"
#include "ui/files/file_table_model.h"
#include "ui/screen.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/search_input.h"
#include "workspace/files_page.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class FilesPage : public ScreenWidget {
  Q_OBJECT
 public:
  FilesPage(Workspace& w, const syncRequest& changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;
  // The table follows the scan while the page is hidden too; nothing is drawn or loaded.
  void syncHidden(const Workspace& w) override;

 private:
  void showSelection(const Workspace& w);
  // Refilters when the scan or the search moved; without a scan the table is emptied.
  void syncRows(const Workspace& w);
  Workspace& w_;
  QLabel* summary_;
  ActionButton* rules_;
  SearchInput* search_;
  QLabel* valid_;
  AlertLabel* unreadable_;
  QLabel* demo_;
  QTableView* table_;
  FileTableModel* model_;
  FileInspector* inspector_;
  // What the visible files were made from: refiltered only when one of these moves.
  struct filterKey {
    std::string scanID, query;
    const void* files = nullptr;
    std::size_t count = 0;
    std::uint64_t generation = 0;
    bool demo = false;
    bool operator==(const filterKey&) const = default;
  };
  std::optional<filterKey> filtered_;
  FileTableModel::files copied_;  // the scan's files as the table shows them
  bool selecting_ = false;
};

}  // namespace selvane::ui
