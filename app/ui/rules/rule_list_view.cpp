/*
 * Sets up the rule list view so that assistive technology gets dedicated accessible interfaces for
 * the list and for each row. It also finds the row widget placed over a model item. The
 * constructor registers ruleAccessible, which picks an interface by the object's meta-object class
 * name.
 */
#include "ui/rules/rule_list_view.h"

#include <array>
#include <map>

#include <QAccessible>
#include <QLatin1String>
#include <QListView>
#include <QObject>
#include <QString>
#include <QWidget>

#include "ui/accessibility/accessible_factory.h"
#include "ui/accessibility/rule_list_accessible.h"
#include "ui/accessibility/rule_row_accessible.h"
#include "ui/rules/rule_row.h"
#include "ui/screen.h"
#include "ui/widgets/enter_transition.h"
#include "workspace/rule_editing.h"

namespace selvane::ui {

namespace {

QAccessibleInterface* ruleAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String(RuleListView::staticMetaObject.className())) {
    return new ruleListAccessible(static_cast<RuleListView*>(object));
  }
  if (className == QLatin1String(RuleRow::staticMetaObject.className())) {
    return new ruleRowAccessible(static_cast<RuleRow*>(object));
  }
  // Any other class gets nullptr, so this factory gives no interface for it.
  return nullptr;
}

}  // namespace

RuleListView::RuleListView(QWidget* parent) : QListView(parent) { installAccessibleFactory(ruleAccessible); }

RuleRow* RuleListView::rowAt(int row) const {
  if (!model() || row < 0 || row >= model()->rowCount()) return nullptr;
  // A row widget sits inside an EnterTransition holder set as the item's index widget. An item
  // with no holder, or whose holder holds something other than a RuleRow, gives nullptr.
  auto* holder = qobject_cast<EnterTransition*>(indexWidget(model()->index(row, 0)));
  return holder ? qobject_cast<RuleRow*>(holder->content()) : nullptr;
}

}  // namespace selvane::ui
