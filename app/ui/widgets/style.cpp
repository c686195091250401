/*
 * Builds pixel-sized fonts from the application font, and changes a style-sheet property with a
 * re-polish so that selectors on it take effect.
 */
#include "ui/widgets/style.h"

#include <QApplication>
#include <QFont>
#include <QStringLiteral>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace selvane::ui {

QFont pixelFont(int pixelSize, int weight, bool monospace) {
  QFont f = QApplication::font();
  if (monospace) f.setFamilies({QStringLiteral("monospace")});
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
  // An unchanged value skips the unpolish and polish, which would otherwise re-apply the whole
  // sheet to the widget.
  if (widget->property(name) == value) return;
  widget->setProperty(name, value);
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

}  // namespace selvane::ui
