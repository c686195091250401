// An AlertLabel as a screen reader meets it: a notification named by its text.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QString>

#include "ui/widgets/alert_label.h"

namespace selvane::ui {

// A message to be heard when it comes: a notification named by its text.
class alertAccessible final : public QAccessibleWidget {
 public:
  explicit alertAccessible(AlertLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

}  // namespace selvane::ui
