// The rule dialog: the modal editor of one rule. Its controls are bound to the workspace's draft;
// "保存规则" (or Enter outside a button) has the engine check the rule and adds or replaces it.
#pragma once

#include <vector>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QWidget>

#include "ui/screen.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/searchable_combo.h"
#include "ui/widgets/select.h"
#include "ui/widgets/small_icon_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class RuleDialog : public ScreenWidget {
  Q_OBJECT
 public:
  RuleDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void showEvent(QShowEvent* event) override;

 private:
  Workspace& w_;
  syncRequest changed_;
  bool shown_ = false;
  QLabel* title_;
  SmallIconButton* close_;
  SearchableCombo* tag_;
  QLabel* sample_;
  Select* action_;
  QLabel* actionDescription_;
  QWidget* valueField_;
  QLineEdit* value_;
  QWidget* replaceFields_;
  QLineEdit* search_;
  QLineEdit* replacement_;
  QWidget* sourceField_;
  SearchableCombo* source_;
  Select* missing_;
  AlertLabel* error_;
  ActionButton* cancel_;
  ActionButton* save_;
  std::vector<QWidget*> order_;
};

// The rule dialog's entry in the window's dialog stack: open while ruleOpen; Escape and the
// backdrop close it without saving.
dialogEntry ruleDialogEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
