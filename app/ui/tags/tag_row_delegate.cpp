/*
 * Lays out, sizes and paints the tag list's rows, and handles their link clicks and tooltips. One
 * function, layRow, works out each part's place from a row rectangle and the model's roles, and
 * sizeHint, paint, linkRect, toolTipAt and the event handlers all call it, so height, drawing,
 * clicks and tooltips agree. Values wrap to the viewport's width, so a wider list gives shorter
 * rows. An optional entering callback fades and lowers the rows while it reports less than 1.
 */
#include "ui/tags/tag_row_delegate.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEasingCurve>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QModelIndex>
#include <QMouseEvent>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QWidget>

#include "ui/screen.h"
#include "ui/tags/tag_list_model.h"
#include "ui/tags/value_lines.h"
#include "ui/theme.h"
#include "ui/widgets/style.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

namespace {

// Row geometry: 10 px above and below, 5 px between lines, at most three value lines.
constexpr int padY = 10, gap = 5, keywordLine = 16, pathLine = 13, valueLine = 17, valueLines = 3;

// Where one row's parts go in its rectangle: keyword and VR, path, the value's lines and, under
// them, the full-value link.
struct rowLayout {
  int left = 0, right = 0, keywordTop = 0, pathTop = 0, valueTop = 0;
  QStringList lines;
  QString link;
  QRect linkAt;
  int height = 0;
};

// The keyword sits at top + 10, the path at + 31 and the value at + 49, at 17 px a line and at
// least one line even for an empty value. The height reaches 10 px past the last part, plus 1 px
// for the bottom rule: a one-line row with no link gives 49 + 17 + 10 + 1 = 77, the same sum as
// rowHeight.
rowLayout layRow(const QRect& r, const QModelIndex& index) {
  rowLayout l;
  l.left = r.left() + tagIndent(index.data(TagListModel::depthRole).toInt()) + 2;
  l.right = r.right() - 4;
  l.keywordTop = r.top() + padY;
  l.pathTop = l.keywordTop + keywordLine + gap;
  l.valueTop = l.pathTop + pathLine + gap;
  l.lines = wrappedValueLines(index.data(TagListModel::valueRole).toString(), pixelFont(13),
                              std::max(1, l.right - l.left), valueLines);
  int bottom = l.valueTop + valueLine * static_cast<int>(std::max<qsizetype>(1, l.lines.size()));
  l.link = index.data(TagListModel::linkRole).toString();
  if (!l.link.isEmpty()) {
    l.linkAt = fullValueLinkRect(l.link, l.left, bottom + gap);
    // QRect::bottom is inclusive, so the + 1 makes bottom one past the link's last pixel.
    bottom = l.linkAt.bottom() + 1;
  }
  l.height = bottom + padY + 1 - r.top();
  return l;
}

}  // namespace

int TagRowDelegate::rowHeight() { return padY + keywordLine + gap + pathLine + gap + valueLine + padY + 1; }

QSize TagRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The list's own width decides how a value wraps; the view gives no width of its own.
  int width = option.rect.width();
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) width = view->viewport()->width();
  // layRow needs only the width, so a 1 px tall rect at the origin gives the height directly; the
  // width is clamped to 1 so the wrap width stays positive.
  return {width, layRow(QRect(0, 0, std::max(width, 1), 1), index).height};
}

QRect TagRowDelegate::linkRect(const QRect& row, const QModelIndex& index) { return layRow(row, index).linkAt; }

// Decides by y alone, so any point across the keyword line, the VR included, answers the keyword.
QString TagRowDelegate::toolTipAt(const QRect& row, const QModelIndex& index, const QPoint& at) {
  const rowLayout l = layRow(row, index);
  if (at.y() >= l.keywordTop && at.y() < l.keywordTop + keywordLine) return index.data(Qt::DisplayRole).toString();
  if (at.y() >= l.pathTop && at.y() < l.pathTop + pathLine) return index.data(TagListModel::pathRole).toString();
  return {};
}

bool TagRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid()) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }
  const QString tip = toolTipAt(option.rect, index, event->pos());
  // Returning true for an empty tip too keeps the base class from showing a tooltip of its own
  // over the value or the link.
  if (tip.isEmpty()) {
    QToolTip::hideText();
  } else {
    // The tooltip is tied to the row's rect, so it goes away when the pointer leaves the row.
    QToolTip::showText(event->globalPos(), tip, view->viewport(), option.rect);
  }
  return true;
}

void TagRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  const QRect r = option.rect;
  // With no callback the row paints in place at full opacity; otherwise the progress is eased by
  // OutCubic, so at 0 the row is transparent and 6 px low.
  if (const qreal progress = entering ? entering() : 1.0; progress < 1.0) {
    const qreal eased = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress);
    p->setOpacity(eased);
    p->translate(0, 6 * (1 - eased));
  }
  if (option.state & QStyle::State_Selected) p->fillRect(r, option.palette.highlight());
  // The 1 px rule on the rect's last pixel row is the + 1 that layRow counts into the height.
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lineColor());

  const rowLayout l = layRow(r, index);
  const int left = l.left, right = l.right;
  const QString vr = index.data(TagListModel::vrRole).toString();
  const QFont vrFont = pixelFont(10);
  // The VR's width plus a 6 px gap is held back when the keyword is elided, so the VR can follow
  // it on the same line.
  const int vrWidth = vr.isEmpty() ? 0 : QFontMetrics(vrFont).horizontalAdvance(vr) + 6;
  const QFont keywordFont = pixelFont(12);
  p->setFont(keywordFont);
  p->setPen(inkColor());
  const QString keyword =
      QFontMetrics(keywordFont)
          .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, std::max(0, right - left - vrWidth));
  p->drawText(QRect(left, l.keywordTop, right - left, keywordLine), Qt::AlignLeft | Qt::AlignVCenter, keyword);
  // The VR is placed right after the elided keyword's own width.
  const int keywordWidth = QFontMetrics(keywordFont).horizontalAdvance(keyword);
  p->setFont(vrFont);
  p->setPen(mutedColor());
  p->drawText(QRect(left + keywordWidth + 6, l.keywordTop, vrWidth, keywordLine), Qt::AlignLeft | Qt::AlignVCenter, vr);

  const QFont pathFont = pixelFont(10, 400, true);
  p->setFont(pathFont);
  p->setPen(mutedColor());
  p->drawText(
      QRect(left, l.pathTop, right - left, pathLine), Qt::AlignLeft | Qt::AlignVCenter,
      QFontMetrics(pathFont).elidedText(index.data(TagListModel::pathRole).toString(), Qt::ElideRight, right - left));

  p->setFont(pixelFont(13));
  p->setPen(inkColor());
  int y = l.valueTop;
  for (const QString& line : l.lines) {
    p->drawText(QRect(left, y, right - left, valueLine), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += valueLine;
  }
  if (!l.linkAt.isEmpty()) paintFullValueLink(p, l.linkAt, l.link);
  p->restore();
}

bool TagRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) {
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QRect link = linkRect(option.rect, index);
    // Only a left-button release inside the link emits the row; returning true marks the event
    // handled, and any other event goes to the base class.
    if (mouse->button() == Qt::LeftButton && link.contains(mouse->position().toPoint())) {
      emit linkClicked(index.row());
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace selvane::ui
