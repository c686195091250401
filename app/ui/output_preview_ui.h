// The output tag view of the results page: one output file of the last execution, read back from
// disk, with its first frame and a searchable table of every data element.
#pragma once

#include <memory>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>

#include "ui/filtered_model.h"
#include "ui/image_preview_ui.h"
#include "ui/screen.h"
#include "ui/single_file_ui.h"
#include "ui/ui_components.h"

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

// Its parts are named: "outputScroller", what the page scrolls when the window is too short for
// it, and its widget "outputContent"; "outputFileChoice", "outputRefresh", "outputEdit",
// "outputPath", "outputImage" and the box "searchInput"; and "outputBody", the stack whose index
// shows 0 nothing loaded, 1 loading, 2 failed (with the strip "outputError"), 3 no matching row,
// 4 the table "outputTagTable" with its footer "outputFooter".
class OutputTagsPage final : public ScreenWidget {
  Q_OBJECT
 public:
  OutputTagsPage(Workspace& w, syncRequest changed, QWidget* parent);
  void sync(const Workspace& w) override;
  // Where a shown row's full-value link is, in the table's viewport; empty when it has none.
  QRect linkRect(int row) const;

 private:
  void showBody(int state);
  void openValue(int row);
  // Ctrl+C copies the current cell's text; the row menu copies the value or opens it whole.
  void copyCell(const QModelIndex& index);
  // Keeps three rows of the table in sight in a low window: the image strip gives its height.
  void fitStrip();
  bool eventFilter(QObject* watched, QEvent* event) override;
  Workspace& w_;
  syncRequest changed_;
  QScrollArea* scroll_;
  QWidget* content_;
  QWidget* strip_;
  QComboBox* choice_;
  ActionButton* refresh_;
  SingleFileEditButton* edit_;
  QLabel* path_;
  DicomImageView* image_;
  SearchInput* search_;
  QStackedWidget* body_;
  MessageStrip* error_;
  QTableView* table_;
  OutputTagModel* model_;
  QLabel* footer_;
  QLabel* emptyFooter_;
  std::uint64_t scrolledGeneration_ = 0;
};

}  // namespace selvane::ui
