/*
 * Draws a glyph as the label's pixmap, rotated by its spinner's angle. The spinner's turned signal
 * and each colour change draw it again from the glyph, never by turning the previous pixmap.
 */
#include "ui/widgets/animated_icon.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/theme.h"
#include "ui/widgets/spinner.h"

namespace selvane::ui {

AnimatedIcon::AnimatedIcon(iconName glyph, int size, QColor colour, QWidget* parent)
    : QLabel(parent), glyph_(glyph), size_(size), colour_(colour), spin_(this) {
  setFixedSize(size, size);
  setAlignment(Qt::AlignCenter);
  connect(&spin_, &spinner::turned, this, &AnimatedIcon::redraw);
  redraw();
}

void AnimatedIcon::setSpinning(bool spinning, const QString& key) { spin_.set(spinning, key); }

void AnimatedIcon::setColour(const QColor& colour) {
  if (colour == colour_) return;
  colour_ = colour;
  redraw();
}

void AnimatedIcon::redraw() {
  // The pixmap is made at the screen's pixel ratio, then turned by the spinner's current angle.
  setPixmap(turned(lineIconOf(glyph_).pixmap(size_, colour_, devicePixelRatioF()), spin_.angle()));
}

}  // namespace selvane::ui
