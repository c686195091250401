// A tag value as a row shows it: on its few lines, and the link to the whole value.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

#include "ui/screen.h"
#include "workspace/source_preview.h"

class QPainter;

namespace selvane::ui {

// A value as the lists draw it: its own line breaks kept, wrapped at width, at most maxLines
// lines, the last one ending in "……" when the value goes on.
QStringList wrappedValueLines(QString value, const QFont& font, int width, int maxLines);

// The full-value link under a value, drawn as a compact button: its 11 px text in the accent
// colour, 2 px on each side and 3 px above and below. Where it goes from a top left corner, and
// its drawing there.
QRect fullValueLinkRect(const QString& link, int left, int top);

void paintFullValueLink(QPainter* painter, const QRect& at, const QString& link);

}  // namespace selvane::ui
