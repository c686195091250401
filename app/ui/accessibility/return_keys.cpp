#include "ui/accessibility/return_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPushButton>
#include <QToolButton>

#include "ui/accessibility/application_filter.h"
#include "ui/accessibility/row_button.h"

namespace selvane::ui {

namespace {

// Watches every key the application delivers for Return and Enter on a focused button.
class returnPresser final : public QObject {
 public:
  explicit returnPresser(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
      return false;
    // Only where the key starts: a key going up from a child is the child's, which ignored it.
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || button != QApplication::focusWidget() || !button->isEnabled() || !pushes(button)) return false;
    // Held down, it presses once, as Space does.
    if (!key->isAutoRepeat()) button->click();
    return true;
  }

 private:
  static bool pushes(QAbstractButton* button) {
    if (auto* push = qobject_cast<QPushButton*>(button)) return !push->autoDefault() && !push->isDefault();
    return qobject_cast<QToolButton*>(button) || qobject_cast<RowButton*>(button);
  }
};

}  // namespace

void pressButtonsOnReturn() { installOnApplication<returnPresser>(); }

}  // namespace selvane::ui
