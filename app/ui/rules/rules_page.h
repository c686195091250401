// The rules page: the ordered list of edit rules, the add button that opens the rule dialog, and
// the empty state without rules.
#pragma once

#include <cstdint>
#include <optional>

#include <QStackedWidget>
#include <QString>
#include <QWidget>

#include "ui/rules/rule_list_model.h"
#include "ui/rules/rule_list_view.h"
#include "ui/screen.h"
#include "ui/widgets/action_button.h"
#include "workspace/rule_editing.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class RulesPage : public ScreenWidget {
  Q_OBJECT
 public:
  RulesPage(Workspace& w, syncRequest changed, QWidget* parent);
  void sync(const Workspace& w) override;

 private:
  void rowsInserted(int first, int last);
  void chainTabOrder();
  // The rule's position in the workspace's list as it is now.
  std::optional<std::size_t> indexOf(const QString& key) const;

  Workspace& w_;
  syncRequest changed_;
  ActionButton* add_;
  QStackedWidget* stack_;
  QWidget* empty_;
  QWidget* content_;
  RuleListView* list_;
  RuleListModel* model_;
  QWidget* footer_;
  std::uint64_t generation_ = 0;
  bool idle_ = true;
};

}  // namespace selvane::ui
