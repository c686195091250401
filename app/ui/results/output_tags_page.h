// The output tag page: the tags of one written file read back, searched, in a table.
#pragma once

#include <cstdint>

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QModelIndex>
#include <QObject>
#include <QRect>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QWidget>

#include "ui/image/dicom_image_view.h"
#include "ui/results/output_tag_model.h"
#include "ui/screen.h"
#include "ui/single_file/single_file_edit_button.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/search_input.h"
#include "workspace/workspace.h"

namespace selvane::ui {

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
