/*
 * Makes a flat push button with a pointing-hand cursor, named for a screen reader and tagged with
 * the "kind" property "plain".
 */
#include "ui/widgets/plain_button.h"

#include <QPushButton>
#include <QString>
#include <QWidget>

#include "ui/accessibility/return_keys.h"

namespace selvane::ui {

QPushButton* plainButton(const QString& accessibleLabel, QWidget* parent) {
  pressButtonsOnReturn();
  auto* b = new QPushButton(parent);
  b->setProperty("kind", "plain");
  b->setAccessibleName(accessibleLabel);
  b->setCursor(Qt::PointingHandCursor);
  b->setFlat(true);
  return b;
}

}  // namespace selvane::ui
