/*
 * Turns a tag value into the few lines a row shows, and places and draws the full-value link. The
 * delegate uses these for its layout and its painting alike, so the line breaks and the link rect
 * match between them.
 */
#include "ui/tags/value_lines.h"

#include <QChar>
#include <QFont>
#include <QFontMetrics>
#include <QLatin1Char>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>

#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/style.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"

namespace selvane::ui {

QStringList wrappedValueLines(QString value, const QFont& font, int width, int maxLines) {
  // A cut value is up to 16 KiB: only what a few lines can hold is laid out.
  const QFontMetrics metrics(font);
  // A loose cap on the characters maxLines lines could hold, counting characters at half the
  // average width: width 300 with an average of 8 gives 300 / 4 + 1 = 76 a line, 228 for three
  // lines.
  const qsizetype room =
      static_cast<qsizetype>(maxLines) * (std::max(width, 1) / std::max(1, metrics.averageCharWidth() / 2) + 1);
  const bool longer = value.size() > room;
  if (longer) value.truncate(room);
  value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  value.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // Every form of line break becomes a Unicode line separator, which QTextLayout takes as a forced
  // break within one paragraph.
  value.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(value, font);
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(wrap);
  QStringList lines;
  layout.beginLayout();
  int end = 0;
  // Stops at maxLines or when the text runs out; end records where the last kept line stops.
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1, width));
    lines << value.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
    end = line.textStart() + line.textLength();
  }
  layout.endLayout();
  // Adds "……" when the value was cut or some laid-out text is left over; appending it and then
  // eliding to the width keeps it visible even on a full line.
  if ((longer || end < value.size()) && !lines.isEmpty()) {
    lines.back() = metrics.elidedText(lines.back() + QStringLiteral("……"), Qt::ElideRight, width);
  }
  return lines;
}

QRect fullValueLinkRect(const QString& link, int left, int top) {
  const QFontMetrics metrics(pixelFont(11));
  // The + 4 and + 6 give the text 2 px on each side and 3 px above and below.
  return {left, top, metrics.horizontalAdvance(link) + 4, metrics.height() + 6};
}

void paintFullValueLink(QPainter* painter, const QRect& at, const QString& link) {
  painter->setFont(pixelFont(11));
  painter->setPen(accentColor());
  painter->drawText(at, Qt::AlignCenter, link);
}

}  // namespace selvane::ui
