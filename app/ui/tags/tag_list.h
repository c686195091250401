// TagList, the one list of a file's tags that the screens share (the source file's, the output
// tag page's, the single-file viewer's): a virtualised list over a TagPreview's rows, refiltered
// and reset only when its rows, search or generation change, with its message, empty and footer lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "ui/screen.h"
#include "ui/tags/tag_list_model.h"
#include "ui/tags/tag_row_delegate.h"
#include "ui/widgets/alert_label.h"
#include "workspace/engine_types.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

// Its parts are named: the list "tagListView", the loading and error lines "tagListLoading" and
// "tagListError", the line shown when no row matches "tagListEmpty" and the footer "tagListFooter".
class TagList : public QWidget {
  Q_OBJECT
 public:
  // Which of the rows a search text keeps (positions, in order).
  using filter = std::function<std::vector<std::uint32_t>(const std::vector<TagValue>& rows, std::string_view query)>;
  explicit TagList(filter keep, QWidget* parent = nullptr);

  // A message in place of the list (loading, or an error in the danger colour, selectable). An
  // error is heard as it comes unless `told` says the user has heard its cause already.
  void showMessage(const QString& message, bool error, bool told = true);
  // The rows the search keeps. Refilters and resets the model only when the rows, the query or
  // the generation changed; a new generation also scrolls back to the top. Answers the number shown.
  std::size_t showRows(const tagRows& rows, std::string_view query, std::uint64_t generation);
  void setEmptyText(const QString& empty);
  void setFooter(const QString& footer);
  // The height the list takes to show this many one-line rows, with its footer.
  int heightFor(int rows) const;
 signals:
  void fullValueRequested(const TagValue& row);
  void copyRequested(const std::string& value);

 private:
  void showPart(QWidget* part);
  filter keep_;
  QLabel* loading_;
  AlertLabel* error_;
  QLabel* quietError_;  // an error whose cause was told already
  QLabel* empty_;
  QListView* view_;
  TagListModel* model_;
  TagRowDelegate* delegate_;
  QLabel* footer_;
  QWidget* spacer_;
  QElapsedTimer entered_;
  QTimer enterTick_;
  const void* lastRows_ = nullptr;
  std::string lastQuery_;
  std::uint64_t lastGeneration_ = 0;
  bool filled_ = false;
};

}  // namespace selvane::ui
