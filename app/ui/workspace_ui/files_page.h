// The files page (filesPage): the scan's counts, the file search, the file table over the files
// the search keeps, and the inspector of the selected file (fileInspector) with its first frame,
// tag search, error and tag list. The loads the shown file needs start from its sync.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QStyledItemDelegate>
#include <QTableView>

#include "ui/filtered_model.h"
#include "ui/image_preview_ui.h"
#include "ui/screen.h"
#include "ui/single_file_ui.h"
#include "ui/source_preview_ui.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"
#include "workspace/files_page.h"

class QVBoxLayout;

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

// The table's cells: a selected row keeps each cell's own colour, and no focus frame is drawn.
class FileCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// The file name cell: the document icon beside the name over the series description.
class FileNameDelegate final : public FileCellDelegate {
  Q_OBJECT
 public:
  using FileCellDelegate::FileCellDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // The icon drawn once per pixel ratio, not once per row.
  mutable QPixmap icon_;
};

class FileInspector : public QWidget {
  Q_OBJECT
 public:
  FileInspector(Workspace& w, const syncRequest& changed, QWidget* parent = nullptr);
  // Starts the loads the file needs, then shows it.
  void sync(const Workspace& w, const workspaceFile& file);
  DicomImageView* image() const { return image_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitTagList();

  Workspace& w_;
  std::string fileID_;  // the shown file, found again by a click that comes before the next sync
  QVBoxLayout* col_;
  QLabel* name_;
  SmallIconButton* refresh_;
  SmallIconButton* close_;
  DicomImageView* image_;
  QLabel* caption_;
  SearchInput* tagSearch_;
  AlertLabel* error_;
  SourceTagList* tags_;
  SingleFileEditButton* edit_;
};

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
