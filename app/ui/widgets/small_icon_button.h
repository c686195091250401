// The small icon button: 30 x 30, its label heard and shown as a tooltip.
#pragma once

#include <QString>
#include <QToolButton>
#include <QWidget>

#include "ui/theme.h"
#include "ui/widgets/spinner.h"

namespace selvane::ui {

// SmallIconButton, made by smallIconButton(): 30 x 30, label as accessible label and tooltip.
class SmallIconButton : public QToolButton {
  Q_OBJECT
 public:
  SmallIconButton(const QString& label, iconName glyph, QWidget* parent = nullptr);
  void setLabel(const QString& label);
  void setSpinning(bool spinning, const QString& key);

 private:
  void redraw();
  iconName glyph_;
  spinner spin_;
};

SmallIconButton* smallIconButton(const QString& label, iconName glyph, QWidget* parent = nullptr);

}  // namespace selvane::ui
