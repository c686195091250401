/*
 * Maps a class name to the combo box accessibility interface: Select and SearchableCombo objects
 * are wrapped in a comboAccessible, and any other class gets null, so Qt asks its other factories.
 */
#include "ui/accessibility/combo_accessible.h"

#include <QAccessible>
#include <QComboBox>
#include <QLatin1String>
#include <QObject>
#include <QString>

#include "ui/widgets/searchable_combo.h"
#include "ui/widgets/select.h"

namespace selvane::ui {

QAccessibleInterface* comboAccessibleOf(const QString& className, QObject* object) {
  if (className == QLatin1String(Select::staticMetaObject.className()) ||
      className == QLatin1String(SearchableCombo::staticMetaObject.className())) {
    return new comboAccessible(static_cast<QComboBox*>(object));
  }
  return nullptr;
}

}  // namespace selvane::ui
