// The turning of a line icon while work goes on: the spinner that keeps its phase, and the icon
// drawn turned.
#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVariantAnimation>

#include "ui/theme.h"

namespace selvane::ui {

// Turns an icon through 360 degrees every 900 ms while spinning; the phase stays with the key.
// It is the child "spinner" of what it turns.
class spinner : public QObject {
  Q_OBJECT
 public:
  explicit spinner(QObject* parent);
  void set(bool spinning, const QString& key);
  qreal angle() const;
 signals:
  void turned();

 private:
  QVariantAnimation animation_;
  QString key_;
  bool spinning_ = false;
};

// The pixmap turned by `degrees` about its centre.
QPixmap turned(const QPixmap& source, qreal degrees);
// A line icon at 1x and 2x, turned by `degrees`.
QIcon turnedIcon(iconName glyph, int size, const QColor& colour, qreal degrees);

}  // namespace selvane::ui
