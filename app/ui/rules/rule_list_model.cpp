/*
 * Turns the workspace's rule list into list-model rows and keeps those rows matched to it with the
 * smallest set of model signals. ruleKeys gives each rule a key that is unique within the list.
 * sync builds the wanted rows from those keys, then removes, updates and inserts rows so that rows
 * which survive keep their place. rowCount and data serve the rows to views, with the key under
 * keyRole. Rows change only through sync.
 */
#include "ui/rules/rule_list_model.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QModelIndex>
#include <QString>
#include <QStringLiteral>
#include <QVariant>

#include "ui/screen.h"
#include "ui/widgets/display_text.h"
#include "workspace/rule_editing.h"
#include "workspace/workspace.h"

namespace selvane::ui {

std::vector<QString> ruleKeys(const std::vector<Rule>& rules) {
  std::vector<QString> keys;
  keys.reserve(rules.size());
  std::map<std::string, int> seen;
  for (const auto& rule : rules) {
    // seen[rule.ID]++ yields 0 for the first rule with an ID and counts up for repeats, so IDs a,
    // b, a give the keys a, b, a#1. A key depends on how many earlier rules share its ID: removing
    // the first a turns the later a#1 into a.
    const int n = seen[rule.ID]++;
    keys.push_back(n ? text(rule.ID) + QStringLiteral("#%1").arg(n) : text(rule.ID));
  }
  return keys;
}

void RuleListModel::sync(const Workspace& w) {
  const std::vector<QString> keys = ruleKeys(w.rules);
  std::vector<row> next;
  next.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Each row carries its key, the texts ruleRow builds for the rule at that index, the target
    // keyword and the enabled flag.
    next.push_back({keys[i], ruleRow(w, i), text(w.rules[i].TargetKeyword), w.rules[i].Enabled});
  }

  // Rules are only appended, replaced in place or removed: the keys both lists share keep their
  // order. Anything else (a list replaced as a whole) resets the model.
  const auto has = [](const std::vector<row>& rows, const QString& key) {
    return std::any_of(rows.begin(), rows.end(), [&](const row& r) { return r.key == key; });
  };
  // keptOld and keptNew hold the keys present in both lists, in old and in new order. For example,
  // old a, b, c and new b, a give a, b against b, a, which are unequal, so the model resets.
  std::vector<QString> keptOld, keptNew;
  for (const auto& r : rows_) {
    if (has(next, r.key)) keptOld.push_back(r.key);
  }
  for (const auto& r : next) {
    if (has(rows_, r.key)) keptNew.push_back(r.key);
  }
  if (keptOld != keptNew) {
    beginResetModel();
    rows_ = std::move(next);
    endResetModel();
    return;
  }
  // Removing from the back keeps the indexes of rows not yet visited valid, and each begin/end
  // pair tells views exactly which row went.
  for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
    if (has(next, rows_[static_cast<std::size_t>(i)].key)) continue;
    beginRemoveRows({}, i, i);
    rows_.erase(rows_.begin() + i);
    endRemoveRows();
  }
  // After removals, rows_ holds exactly the shared keys in next's order, so each step either meets
  // the same key at i or finds a new key to insert at i. For example, with rows_ a, c and next a,
  // b, c: i=0 matches a, i=1 sees c and inserts b before it, and i=2 matches c.
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (i < rows_.size() && rows_[i].key == next[i].key) {
      auto& r = rows_[i];
      // Fields are compared one by one, so dataChanged goes out only for a row whose shown data
      // differs, and a sync with nothing changed emits no signal.
      const bool same = r.enabled == next[i].enabled && r.keyword == next[i].keyword &&
                        r.texts.position == next[i].texts.position && r.texts.name == next[i].texts.name &&
                        r.texts.tag == next[i].texts.tag && r.texts.sample == next[i].texts.sample &&
                        r.texts.outcome == next[i].texts.outcome && r.texts.detail == next[i].texts.detail;
      if (!same) {
        r = std::move(next[i]);
        emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
      }
      continue;
    }
    const int at = static_cast<int>(i);
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, std::move(next[i]));
    endInsertRows();
  }
}

int RuleListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invisible root has children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RuleListModel::data(const QModelIndex& index, int role) const {
  // Invalid or out-of-range indexes give an empty QVariant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const row& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    // Display and accessible text are both the spoken summary built by accessibleRow.
    case Qt::AccessibleTextRole: return accessibleRow(r);
    case keyRole: return r.key;
    default: return {};
  }
}

}  // namespace selvane::ui
