// The tag list and the full-value dialog. TagList is the one list of a file's tags (the source
// file's here; the output tag page and the single-file viewer reuse it): a virtualised list over
// a TagPreview's rows, refiltered and reset only when its rows, search or generation change, with
// its message, empty and footer lines. SourceTagList binds it to the selected source file, and
// FullValueDialog shows one whole value with a copy button.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include "ui/filtered_model.h"
#include "ui/screen.h"
#include "ui/ui_components.h"
#include "workspace/source_preview.h"

class QPainter;
class QPlainTextEdit;

namespace selvane::ui {

// A value as the lists draw it: its own line breaks kept, wrapped at width, at most maxLines
// lines, the last one ending in "……" when the value goes on.
QStringList wrappedValueLines(QString value, const QFont& font, int width, int maxLines);

// The full-value link under a value, drawn as a compact button: its 11 px text in the accent
// colour, 2 px on each side and 3 px above and below. Where it goes from a top left corner, and
// its drawing there.
QRect fullValueLinkRect(const QString& link, int left, int top);
void paintFullValueLink(QPainter* painter, const QRect& at, const QString& link);

// The rows of one listing that a search keeps; each row answers its path as its key.
class TagListModel final : public FilteredModel<QAbstractListModel, std::vector<TagValue>, std::uint32_t> {
  Q_OBJECT
 public:
  enum roles { pathRole = Qt::UserRole + 1, vrRole, valueRole, linkRole, depthRole };
  using FilteredModel::FilteredModel;
  void setRows(tagRows rows, std::vector<std::uint32_t> shown) { show(std::move(rows), std::move(shown)); }
  const TagValue* row(int at) const;
  QVariant data(const QModelIndex& index, int role) const override;
};

// Draws one row, indented by depth, over a bottom rule: keyword and VR, the path, the value on at
// most three lines and the full-value link under it; the row is as tall as these.
class TagRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The height of a row with a one-line value and no link.
  static int rowHeight();
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Where a row's link is drawn, empty when the row has none.
  static QRect linkRect(const QRect& row, const QModelIndex& index);
  // The keyword's line shows the keyword as its tooltip, the path's line the path.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The tooltip of the row's part at a point: the keyword, the path, or none.
  static QString toolTipAt(const QRect& row, const QModelIndex& index, const QPoint& at);
  // The rows' enter transition, 0 to 1: they rise from 6 px lower and fade in.
  std::function<qreal()> entering;
 signals:
  void linkClicked(int row);
};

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

// sourceTagList: the tag list of one source file of the scan.
class SourceTagList : public QWidget {
  Q_OBJECT
 public:
  SourceTagList(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w, const workspaceFile& file);
  int heightFor(int rows) const { return list_->heightFor(rows); }

 private:
  Workspace& w_;
  TagList* list_;
  std::string fileName_;
  // The demonstration's rows, made once per file.
  std::string demoKey_;
  tagRows demoRows_;
  // The viewer's common rows, made once per listing: the list refilters only when its rows move.
  tagRows commonFrom_;
  tagRows commonRows_;
};

// The full-value dialog's content (fullTagDialog), shown while fullTag.open is set. Its parts are
// named "fullValueClose", "fullValueFileName", "fullValueHeading", "fullValueTruncated",
// "fullValueBox", "fullValueCopied", "fullValueCopy" and "fullValueDone".
class FullValueDialog : public ScreenWidget {
  Q_OBJECT
 public:
  FullValueDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

 private:
  QLabel* fileName_;
  QLabel* heading_;
  QLabel* truncated_;
  QPlainTextEdit* value_;
  QLabel* copied_;
};

// The window's entry of the dialog: open while fullTag.open; Escape and the backdrop close it.
dialogEntry fullValueDialogEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
