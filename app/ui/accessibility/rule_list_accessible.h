// The rule list as a screen reader meets it: a list whose items are the rule rows.
#pragma once

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>

#include "ui/accessibility/rule_row_accessible.h"
#include "ui/rules/rule_list_view.h"
#include "ui/rules/rule_row.h"
#include "ui/screen.h"
#include "workspace/rule_editing.h"

namespace selvane::ui {

// The rule list as a list of its row items (the list view's own cells know nothing of the row
// widgets placed over them).
class ruleListAccessible final : public QAccessibleWidget {
 public:
  explicit ruleListAccessible(RuleListView* list) : QAccessibleWidget(list, QAccessible::List) {}
  int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
  QAccessibleInterface* child(int index) const override {
    RuleRow* row = list()->rowAt(index);
    return row ? QAccessible::queryAccessibleInterface(row) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; child && i < childCount(); ++i) {
      if (child->object() == list()->rowAt(i)) return i;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override { return childContaining(*this, x, y); }

 private:
  RuleListView* list() const { return static_cast<RuleListView*>(widget()); }
};

}  // namespace selvane::ui
