// A line icon shown as a label, turning while spinning.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/theme.h"
#include "ui/widgets/spinner.h"

namespace selvane::ui {

// AnimatedIcon: a line icon as a label.
class AnimatedIcon : public QLabel {
  Q_OBJECT
 public:
  AnimatedIcon(iconName glyph, int size, QColor colour, QWidget* parent = nullptr);
  void setSpinning(bool spinning, const QString& key);
  void setColour(const QColor& colour);

 private:
  void redraw();
  iconName glyph_;
  int size_;
  QColor colour_;
  spinner spin_;
};

}  // namespace selvane::ui
