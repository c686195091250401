// Walks the accessibility tree as a screen reader does, down through child() only.
#pragma once

#include <QAccessible>
#include <QString>

namespace selvane::ui {

// The first interface at or under `from` whose name is `name` (and whose role is `role`, when
// given), depth first in child order.
inline QAccessibleInterface* accessibleNamed(QAccessibleInterface* from, const QString& name,
                                             QAccessible::Role role = QAccessible::NoRole) {
  if (!from) return nullptr;
  if (from->text(QAccessible::Name) == name && (role == QAccessible::NoRole || from->role() == role)) return from;
  for (int i = 0; i < from->childCount(); ++i) {
    if (QAccessibleInterface* found = accessibleNamed(from->child(i), name, role)) return found;
  }
  return nullptr;
}

}  // namespace selvane::ui
