/*
 * A push button that draws an optional line icon before its label, in white when primary and in
 * ink colour otherwise, and turns that icon by its spinner's angle. The spinner's turned signal
 * drives redraw, so the icon is rebuilt at each new angle while setSpinning keeps it running.
 */
#include "ui/widgets/action_button.h"

#include <QColor>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ui/accessibility/return_keys.h"
#include "ui/theme.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/style.h"

namespace selvane::ui {

ActionButton::ActionButton(const QString& label, std::optional<iconName> glyph, bool primary, QWidget* parent)
    : QPushButton(label, parent), glyph_(glyph), primary_(primary), spin_(this) {
  pressButtonsOnReturn();
  // The style kind is set here as a plain property, while setPrimary changes it later through
  // setStyleProperty.
  setProperty("kind", primary ? "primary" : "default");
  setAccessibleName(label);
  setFixedHeight(40);
  setIconSize(QSize(17, 17));
  setCursor(Qt::PointingHandCursor);
  // Each spinner turn rebuilds the icon at the new angle.
  connect(&spin_, &spinner::turned, this, &ActionButton::redraw);
  redraw();
}

void ActionButton::setSpinning(bool spinning, const QString& key) { spin_.set(spinning, key); }

void ActionButton::setPrimary(bool primary) {
  // An unchanged value skips the restyle and the redraw.
  if (primary == primary_) return;
  primary_ = primary;
  setStyleProperty(this, "kind", primary ? "primary" : "default");
  redraw();
}

void ActionButton::redraw() {
  // A button made without a glyph keeps no icon, so spinning it draws nothing.
  if (!glyph_) return;
  setIcon(turnedIcon(*glyph_, 17, primary_ ? QColor(Qt::white) : inkColor(), spin_.angle()));
}

// The button is made on the heap, so a parent given here owns and deletes it under Qt's parent
// rules.
ActionButton* actionButton(const QString& label, std::optional<iconName> glyph, bool primary, QWidget* parent) {
  return new ActionButton(label, glyph, primary, parent);
}

}  // namespace selvane::ui
