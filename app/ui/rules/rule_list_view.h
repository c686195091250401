// The list of rule rows, a screen reader reading each row's controls as its children.
#pragma once

#include <QListView>
#include <QWidget>

#include "ui/rules/rule_row.h"
#include "ui/screen.h"
#include "workspace/rule_editing.h"

namespace selvane::ui {

// The rule list: rows are the row widgets over the items, and a screen reader meets each row as a
// list item holding its switch, edit and delete buttons.
class RuleListView final : public QListView {
  Q_OBJECT
 public:
  explicit RuleListView(QWidget* parent);
  // The widget of the row at this position, none past the end.
  RuleRow* rowAt(int row) const;
};

}  // namespace selvane::ui
