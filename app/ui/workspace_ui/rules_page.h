// The rules page: the ordered list of edit rules, one row per rule with its switch, edit and
// delete buttons, the add button that opens the rule dialog, and the empty state without rules.
#pragma once

#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QStackedWidget>

#include "ui/screen.h"
#include "ui/ui_components.h"
#include "workspace/rule_editing.h"

namespace selvane::ui {

// The rows of the rule list, keyed by rule ID. A sync inserts and removes rows by key, so a row
// keeps its identity (and its widget) when rules before it go; only rows new to the list enter.
class RuleListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum dataRole { keyRole = Qt::UserRole + 1 };
  struct row {
    QString key;
    ruleRowTexts texts;
    QString keyword;
    bool enabled = false;
  };
  using QAbstractListModel::QAbstractListModel;
  void sync(const Workspace& w);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const row& at(int i) const { return rows_[static_cast<std::size_t>(i)]; }

 private:
  std::vector<row> rows_;
};

// The key of each rule in list order: its ID, with a count behind a repeated one.
std::vector<QString> ruleKeys(const std::vector<Rule>& rules);

class RuleRow;

// The rule list: rows are the row widgets over the items, and a screen reader meets each row as a
// list item holding its switch, edit and delete buttons.
class RuleListView final : public QListView {
  Q_OBJECT
 public:
  explicit RuleListView(QWidget* parent);
  // The widget of the row at this position, none past the end.
  RuleRow* rowAt(int row) const;
};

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
