/*
 * Paints a saved tag's row, with an elided heading over the value wrapped to at most four lines.
 * sizeHint applies the same padding constants and the same wrap call, so the height it reports
 * matches what paint draws.
 */
#include "ui/single_file/saved_tag_delegate.h"

#include <algorithm>

#include <QFont>
#include <QFontMetrics>
#include <QModelIndex>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

#include "ui/single_file/pane_parts.h"
#include "ui/single_file/saved_tag_model.h"
#include "ui/tags/value_lines.h"
#include "ui/theme.h"
#include "ui/widgets/style.h"
#include "workspace/single_file_editor.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

namespace {

// Saved rows: 9 px above and below, 4 px between the lines, the value on up to four lines.
constexpr int savedPad = 9, savedGap = 4, savedHead = 16, savedValueLine = 17, savedValueLines = 4;

}  // namespace

QSize SavedTagDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  // Four pixels on each side, as in paint, and at least 1 px so the wrap never gets a zero width.
  const int width = std::max(1, view_->viewport()->width() - 8);
  const auto lines =
      wrappedValueLines(index.data(SavedTagModel::valueRole).toString(), pixelFont(13), width, savedValueLines);
  // An empty value keeps its line, empty.
  const int count = std::max<int>(1, static_cast<int>(lines.size()));
  // A two-line value gives 9+16+4+34+9+1 = 73 px. An empty value keeps one line and gives 56 px.
  // The trailing 1 is the bottom rule.
  return {width, savedPad + savedHead + savedGap + count * savedValueLine + savedPad + 1};
}

void SavedTagDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  // Applied after save() so that restore() undoes the opacity and the shift.
  enterRow(p, in_);
  const QRect r = option.rect;
  if (option.state & QStyle::State_Selected) p->fillRect(r, option.palette.highlight());
  // A 1 px separator on the row's last pixel line.
  p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), lineColor());
  const int left = r.left() + 4, width = r.width() - 8;
  int y = r.top() + savedPad;
  const QFont headFont = pixelFont(12);
  p->setFont(headFont);
  p->setPen(mutedColor());
  p->drawText(QRect(left, y, width, savedHead), Qt::AlignLeft | Qt::AlignVCenter,
              QFontMetrics(headFont).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
  y += savedHead + savedGap;
  const QFont valueFont = pixelFont(13);
  p->setFont(valueFont);
  p->setPen(inkColor());
  // Wraps with the same font, at the row's width less 8 px and with the same four-line limit as
  // sizeHint.
  for (const QString& line :
       wrappedValueLines(index.data(SavedTagModel::valueRole).toString(), valueFont, width, savedValueLines)) {
    p->drawText(QRect(left, y, width, savedValueLine), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += savedValueLine;
  }
  p->restore();
}

}  // namespace selvane::ui
