/*
 * Builds a 30 x 30 auto-raised tool button whose label is both its accessible name and its
 * tooltip, and whose 16-pixel muted icon is redrawn at the spinner's current angle each time the
 * spinner emits turned.
 */
#include "ui/widgets/small_icon_button.h"

#include <QSize>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include "ui/accessibility/return_keys.h"
#include "ui/theme.h"
#include "ui/widgets/spinner.h"

namespace selvane::ui {

SmallIconButton::SmallIconButton(const QString& label, iconName glyph, QWidget* parent)
    : QToolButton(parent), glyph_(glyph), spin_(this) {
  pressButtonsOnReturn();
  setProperty("kind", "smallIcon");
  setFixedSize(30, 30);
  setIconSize(QSize(16, 16));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setLabel(label);
  connect(&spin_, &spinner::turned, this, &SmallIconButton::redraw);
  // Draws the first icon here, before the spinner has ever emitted turned.
  redraw();
}

void SmallIconButton::setLabel(const QString& label) {
  // Called from every sync: an unchanged label sends no accessibility or tooltip event.
  if (label == accessibleName() && label == toolTip()) return;
  setAccessibleName(label);
  setToolTip(label);
}

// Only passes the state on; the spinner decides whether the key restarts the turn.
void SmallIconButton::setSpinning(bool spinning, const QString& key) { spin_.set(spinning, key); }

void SmallIconButton::redraw() { setIcon(turnedIcon(glyph_, 16, mutedColor(), spin_.angle())); }

SmallIconButton* smallIconButton(const QString& label, iconName glyph, QWidget* parent) {
  return new SmallIconButton(label, glyph, parent);
}

}  // namespace selvane::ui
