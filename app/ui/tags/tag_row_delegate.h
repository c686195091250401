// A tag row as the tag list draws it: keyword, VR, tag and value, and the full-value link.
#pragma once

#include <functional>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "ui/screen.h"
#include "workspace/source_preview.h"

class QPainter;

namespace selvane::ui {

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

}  // namespace selvane::ui
