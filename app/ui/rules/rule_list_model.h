// The rule list's model: one row per edit rule, in order, and what a screen reader hears of it.
#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QModelIndex>
#include <QString>
#include <QStringLiteral>
#include <QVariant>

#include "ui/screen.h"
#include "ui/widgets/display_text.h"
#include "workspace/rule_editing.h"
#include "workspace/workspace.h"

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

inline QString accessibleRow(const RuleListModel::row& r) {
  const auto& t = r.texts;
  return QStringLiteral("%1 %2 %3，%4 → %5，%6%7")
      .arg(text(t.position), text(t.name), text(t.tag), text(t.sample), text(t.outcome), text(t.detail),
           r.enabled ? QString() : QStringLiteral("（已停用）"));
}

}  // namespace selvane::ui
