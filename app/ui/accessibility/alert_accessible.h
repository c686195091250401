// An AlertLabel as a screen reader meets it: a notification named by its text, or by its
// accessible name when one is set.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QString>

#include "ui/widgets/alert_label.h"

namespace selvane::ui {

// A message to be heard when it comes: a notification named by its text (or its accessible name).
class alertAccessible final : public QAccessibleWidget {
 public:
  explicit alertAccessible(AlertLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const QString named = widget()->accessibleName();
      return named.isEmpty() ? static_cast<QLabel*>(widget())->text() : named;
    }
    return QAccessibleWidget::text(t);
  }
};

}  // namespace selvane::ui
