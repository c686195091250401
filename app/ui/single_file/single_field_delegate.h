// A field's row in the editor's list.
#pragma once

#include <QAbstractItemModel>
#include <QEvent>
#include <QModelIndex>
#include <QObject>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "ui/single_file/row_entrance.h"

namespace selvane::ui {

// One field: keyword, "待保存", the button "编辑 <Tag>" or "只读"; Tag · VR; the value on two lines.
class SingleFieldDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit SingleFieldDelegate(rowEntrance* entrance, QObject* parent) : QStyledItemDelegate(parent), in_(entrance) {}
  static int rowHeight();
  // Where a row's edit button is drawn.
  static QRect editRect(const QRect& row, const QString& tag);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
 signals:
  void editClicked(int row);

 private:
  rowEntrance* in_;
};

}  // namespace selvane::ui
