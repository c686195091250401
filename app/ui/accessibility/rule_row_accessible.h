// A rule's row as a screen reader meets it: one row, its controls as its children.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include "ui/rules/rule_list_view.h"
#include "ui/rules/rule_row.h"
#include "ui/screen.h"
#include "workspace/rule_editing.h"

namespace selvane::ui {

// The child whose rectangle holds the point, for both interfaces below.
inline QAccessibleInterface* childContaining(const QAccessibleInterface& self, int x, int y) {
  for (int i = 0; i < self.childCount(); ++i) {
    QAccessibleInterface* c = self.child(i);
    if (c && c->rect().contains(x, y)) return c;
  }
  return nullptr;
}

// A row as a screen reader meets it: a list item named by its texts, holding its three controls,
// inside the rule list.
class ruleRowAccessible final : public QAccessibleWidget {
 public:
  explicit ruleRowAccessible(RuleRow* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
  QAccessibleInterface* parent() const override {
    for (QWidget* up = widget()->parentWidget(); up; up = up->parentWidget()) {
      if (qobject_cast<RuleListView*>(up)) return QAccessible::queryAccessibleInterface(up);
    }
    return QAccessibleWidget::parent();
  }
  int childCount() const override { return static_cast<int>(controls().size()); }
  QAccessibleInterface* child(int index) const override {
    const auto all = controls();
    return index >= 0 && static_cast<std::size_t>(index) < all.size()
               ? QAccessible::queryAccessibleInterface(all[static_cast<std::size_t>(index)])
               : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    const auto all = controls();
    const auto found = std::find(all.begin(), all.end(), child->object());
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
  }
  QAccessibleInterface* childAt(int x, int y) const override { return childContaining(*this, x, y); }
  // The row the keyboard is on is the focused item while the list has the focus.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    for (QWidget* up = widget()->parentWidget(); up; up = up->parentWidget()) {
      auto* list = qobject_cast<RuleListView*>(up);
      if (!list) continue;
      s.focused =
          list->hasFocus() && list->currentIndex().isValid() && list->rowAt(list->currentIndex().row()) == widget();
      break;
    }
    return s;
  }

 private:
  std::array<QWidget*, 3> controls() const {
    auto* row = static_cast<RuleRow*>(widget());
    return {row->toggle(), row->edit(), row->remove()};
  }
};

}  // namespace selvane::ui
