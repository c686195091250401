// A saved tag's row: its path, keyword and VR over its value.
#pragma once

#include <QListView>
#include <QModelIndex>
#include <QPainter>
#include <QSize>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "ui/single_file/row_entrance.h"

namespace selvane::ui {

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

}  // namespace selvane::ui
