// Walks the accessibility tree as a screen reader does, down through child() only.
#pragma once

#include <QAccessible>
#include <QString>
#include <QStringList>
#include <QWidget>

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

// The Tab stops shown under `within` that a screen reader would meet without a name, each as its
// class and object name.
inline QStringList unnamedTabStops(QWidget* within) {
  QStringList out;
  for (QWidget* w : within->findChildren<QWidget*>()) {
    if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(w);
    if (at && !at->text(QAccessible::Name).trimmed().isEmpty()) continue;
    QString where = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    for (QWidget* up = w->parentWidget(); up && up != within; up = up->parentWidget()) {
      if (!up->objectName().isEmpty()) where += QStringLiteral(" in ") + up->objectName();
    }
    out << where;
  }
  return out;
}

}  // namespace selvane::ui
