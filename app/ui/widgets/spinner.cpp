/*
 * Turns icons while work runs. spinner drives a looping linear animation from 0 to 360 degrees
 * over 900 ms, and emits turned on every animation value and on each start or stop. Its owner
 * redraws on turned by asking angle() and passing it to turnedIcon, which renders the line icon at
 * 1x and 2x and rotates each pixmap through turned.
 */
#include "ui/widgets/spinner.h"

#include <QAbstractAnimation>
#include <QColor>
#include <QEasingCurve>
#include <QIcon>
#include <QObject>
#include <QPainter>
#include <QPixmap>
#include <QSizeF>
#include <QString>
#include <QStringLiteral>
#include <QVariantAnimation>

#include "ui/theme.h"

namespace selvane::ui {

QPixmap turned(const QPixmap& source, qreal degrees) {
  // Zero degrees returns the source as it is, so a still icon skips the painting.
  if (degrees == 0) return source;
  QPixmap out(source.size());
  out.setDevicePixelRatio(source.devicePixelRatio());
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The painter works in logical units because out carries the source's ratio: a 32-pixel pixmap
  // at ratio 2 turns about (8, 8).
  const QSizeF logical = QSizeF(source.size()) / source.devicePixelRatio();
  p.translate(logical.width() / 2, logical.height() / 2);
  p.rotate(degrees);
  p.translate(-logical.width() / 2, -logical.height() / 2);
  p.drawPixmap(0, 0, source);
  return out;
}

QIcon turnedIcon(iconName glyph, int size, const QColor& colour, qreal degrees) {
  QIcon out;
  for (qreal ratio : {1.0, 2.0}) out.addPixmap(turned(lineIconOf(glyph).pixmap(size, colour, ratio), degrees));
  return out;
}

spinner::spinner(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("spinner"));
  animation_.setStartValue(0.0);
  animation_.setEndValue(360.0);
  animation_.setDuration(900);
  animation_.setLoopCount(-1);
  animation_.setEasingCurve(QEasingCurve::Linear);
  connect(&animation_, &QVariantAnimation::valueChanged, this, &spinner::turned);
}

void spinner::set(bool spinning, const QString& key) {
  if (key != key_) {
    // Another key is another animation: it starts from its own beginning.
    key_ = key;
    animation_.stop();
  }
  // When the wanted state already matches both the flag and the animation, nothing changes, so a
  // repeated sync under the same key keeps the phase.
  if (spinning == spinning_ && (animation_.state() == QAbstractAnimation::Running) == spinning) return;
  spinning_ = spinning;
  if (spinning) {
    animation_.start();
  } else {
    animation_.stop();
  }
  emit turned();
}

// A stopped spinner reads 0 whatever value the animation last held.
qreal spinner::angle() const { return spinning_ ? animation_.currentValue().toReal() : 0.0; }

}  // namespace selvane::ui
