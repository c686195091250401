// A dialog of the overlay as a screen reader meets it: a dialog named by its title.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

#include "ui/screen.h"
#include "ui/window/dialog_overlay.h"

namespace selvane::ui {

// A screen reader speaks a dialog's name (and, for an alert, its message) when the focus enters it;
// the overlay is that dialog, named by its content's title. A dialog that only its own buttons
// close asks a question: an alert.
class dialogAccessible final : public QAccessibleWidget {
 public:
  dialogAccessible(DialogOverlay* overlay, bool question)
      : QAccessibleWidget(overlay, question ? QAccessible::AlertMessage : QAccessible::Dialog) {}
  QString text(QAccessible::Text t) const override {
    const ScreenWidget* content = static_cast<DialogOverlay*>(widget())->content();
    if (t == QAccessible::Name) return content->accessibleName();
    if (t == QAccessible::Description) return content->accessibleDescription();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.modal = true;
    return s;
  }
};

}  // namespace selvane::ui
