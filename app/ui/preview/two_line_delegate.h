// The change table's first column: the keyword over the tag and file name.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QModelIndex>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include "ui/preview/change_table_model.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "workspace/batch_run.h"

namespace selvane::ui {

// The first column's two lines: the keyword, then the tag and file name in small muted text.
class TwoLineDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Lets the style draw the cell's background, selection and focus with the text cleared, then
  // paints the two lines by hand inside the cell, inset by 12 pixels on the left, 10 at the top
  // and bottom and 8 on the right.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
    // Saving and restoring the painter keeps the font and pen set here from reaching later cells.
    painter->save();
    const QRect box = option.rect.adjusted(12, 10, -8, -10);
    const QFont first = sized(14, 550);
    const QFont second = sized(10);
    const int firstHeight = QFontMetrics(first).height();
    painter->setFont(first);
    painter->setPen(inkColor());
    // The keyword, in 14-pixel ink at weight 550, is cut with an ellipsis at the box's width.
    painter->drawText(QRect(box.left(), box.top(), box.width(), firstHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(first).elidedText(index.data().toString(), Qt::ElideRight, box.width()));
    painter->setFont(second);
    painter->setPen(mutedColor());
    const QString line = index.data(ChangeTableModel::secondLineRole).toString();
    // The tag and file name sit 6 pixels below the first line's height, in 10-pixel muted text,
    // also cut to the width.
    painter->drawText(QRect(box.left(), box.top() + firstHeight + 6, box.width(), QFontMetrics(second).height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(second).elidedText(line, Qt::ElideRight, box.width()));
    painter->restore();
  }
};

}  // namespace selvane::ui
