/*
 * Draws a checkable button as a rounded track with a white knob. sync sets the state with signals
 * blocked, while a click or Space from the user toggles it through the button's own handling and
 * emits clicked.
 */
#include "ui/widgets/switch.h"

#include <QAbstractButton>
#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QSignalBlocker>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ui/theme.h"

namespace selvane::ui {

Switch::Switch(const QString& accessibleLabel, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setAccessibleName(accessibleLabel);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // The hint is fixed at 40 x 24, so the widget never stretches in a layout.
  setFixedSize(sizeHint());
}

void Switch::sync(bool on) {
  if (isChecked() == on) return;
  const QSignalBlocker quiet(this);
  setChecked(on);
}

QSize Switch::sizeHint() const { return {40, 24}; }

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.45);
  // The track is inset 2 px at the sides and 3 px at top and bottom: 36 x 18 in the 40 x 24
  // widget, giving a radius of 9 and a knob of 14.
  const QRectF track = QRectF(rect()).adjusted(2, 3, -2, -3);
  const qreal radius = track.height() / 2;
  if (hasFocus()) {
    p.setPen(QPen(accentColor(), 1.5));
    p.setBrush(Qt::NoBrush);
    // The focus ring sits half its pen width inside the widget, with a radius 2 larger than the
    // track's so it follows the track's curve.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius + 2, radius + 2);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? accentColor() : QColor(0xd5, 0xda, 0xe3));
  p.drawRoundedRect(track, radius, radius);
  const qreal knob = track.height() - 4;
  // The knob sits 2 px in from the track's right end when on and from its left end when off.
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace selvane::ui
