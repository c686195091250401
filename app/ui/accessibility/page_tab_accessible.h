// A button of a PageTabList as a screen reader meets it: a page tab.
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QStringList>

namespace selvane::ui {

// A button of a PageTabList: a page tab, selected (and checked) while its page is shown, pressed
// as a button.
class pageTabAccessible final : public QAccessibleWidget {
 public:
  explicit pageTabAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    s.selectable = true;
    s.selected = button()->isChecked();
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    if (button()->isEnabled()) button()->animateClick();
  }
};

}  // namespace selvane::ui
