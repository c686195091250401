/*
 * Paints the file name column by hand. The style first draws the cell's background and selection,
 * then a document icon is drawn with the file name above its series description. Each line is
 * shortened with an ellipsis to fit the width left beside the icon.
 */
#include "ui/files/file_name_delegate.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QModelIndex>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

#include "ui/files/file_table_model.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/style.h"
#include "workspace/files_page.h"
#include "workspace/image_preview.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

void FileNameDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem base = option;
  initStyleOption(&base, index);
  // The text is cleared so that the style draws only the background and selection; the two lines
  // are painted below.
  base.text.clear();
  const QWidget* view = option.widget;
  QStyle* style = view ? view->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &base, p, view);

  p->save();
  // The cell is inset 8 px on the left, top and bottom and 6 px on the right. The 18 px icon is
  // centred vertically in what is left.
  const QRect r = option.rect.adjusted(8, 8, -6, -8);
  const qreal ratio = p->device()->devicePixelRatioF();
  // The pixmap is rebuilt only when its pixel ratio differs from the device's, for example after
  // the window moves to a screen with another scale.
  if (icon_.isNull() || icon_.devicePixelRatio() != ratio)
    icon_ = lineIconOf(iconName::document).pixmap(18, mutedColor(), ratio);
  p->drawPixmap(QPoint(r.left(), r.top() + (r.height() - 18) / 2), icon_);
  const int left = r.left() + 18 + 10;
  const int width = std::max(0, r.right() - left);
  const QFont nameFont = pixelFont(13), seriesFont = pixelFont(10);
  const int nameHeight = QFontMetrics(nameFont).height(), seriesHeight = QFontMetrics(seriesFont).height();
  // The name, a 5 px gap and the series line are centred as one block. For example, in a 36 px
  // inner box with lines of 17 px and 13 px, top = r.top() + (36 - 17 - 5 - 13) / 2 = r.top() + 0.
  const int top = r.top() + (r.height() - nameHeight - 5 - seriesHeight) / 2;
  p->setFont(nameFont);
  p->setPen(inkColor());
  p->drawText(QRect(left, top, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(nameFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
  p->setFont(seriesFont);
  p->setPen(mutedColor());
  p->drawText(
      QRect(left, top + nameHeight + 5, width, seriesHeight), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(seriesFont).elidedText(index.data(FileTableModel::seriesRole).toString(), Qt::ElideRight, width));
  p->restore();
}

}  // namespace selvane::ui
