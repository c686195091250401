// One rule's row: its position, name, tag, sample, outcome, switch, edit and delete buttons.
#pragma once

#include <QLabel>
#include <QPaintEvent>
#include <QString>
#include <QWidget>

#include "ui/rules/rule_list_model.h"
#include "ui/screen.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/switch.h"
#include "workspace/rule_editing.h"

namespace selvane::ui {

// One rule's row: position, name and tag, sample and outcome, action and keyword, then the
// switch, edit and delete buttons.
class RuleRow : public QWidget {
  Q_OBJECT
 public:
  explicit RuleRow(QWidget* parent = nullptr);
  void sync(const RuleListModel::row& row, bool idle);
  Switch* toggle() const { return switch_; }
  SmallIconButton* edit() const { return edit_; }
  SmallIconButton* remove() const { return remove_; }
  QString shownText() const;  // every text of the row, in reading order
 signals:
  void toggled(bool on);
  void editRequested();
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QLabel* position_;
  ElidedLabel* name_;
  ElidedLabel* tag_;
  ElidedLabel* sample_;
  ElidedLabel* outcome_;
  ElidedLabel* detail_;
  Switch* switch_;
  SmallIconButton* edit_;
  SmallIconButton* remove_;
};

}  // namespace selvane::ui
