// The single-file editor's last pane: where the file was saved and its backup, and its tags as
// read back from disk, searchable (or a warning when the read-back failed); the saved folder and
// the end of the edit.
#pragma once

#include <cstdint>
#include <string>

#include <QStyledItemDelegate>

#include "ui/filtered_model.h"
#include "ui/single_file_ui.h"

namespace selvane::ui {

// The saved file's listing as read back, narrowed by the search, keyed by each row's Path.
class SavedTagModel final : public FilteredModel<QAbstractListModel, SingleFileSaveResult, std::uint32_t> {
  Q_OBJECT
 public:
  enum roles { keyRole = Qt::UserRole + 1, valueRole };
  using FilteredModel::FilteredModel;
  bool update(const Workspace& w);
  const TagValue* row(int at) const;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::string query_;
};

// "Path · Keyword · VR" over the value as it stands, on at most four lines; an empty value is an empty line.
class SavedTagDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  SavedTagDelegate(rowEntrance* entrance, QListView* view) : QStyledItemDelegate(view), in_(entrance), view_(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  rowEntrance* in_;
  QListView* view_;
};

// singleFileSaved.
class SingleFileSavedPane final : public SingleFilePane {
  Q_OBJECT
 public:
  SingleFileSavedPane(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w) override;
  // The finish.
  QWidget* firstFocus() const override;

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  QLabel* path_;
  AlertLabel* backup_;
  QWidget* listing_;
  SearchInput* search_;
  QListView* list_;
  SavedTagModel* model_;
  rowEntrance* listIn_;
  QWidget* unread_;
  ActionButton* openFolder_;
  ActionButton* done_;
  std::uint64_t generation_ = ~std::uint64_t{0};
};

}  // namespace selvane::ui
