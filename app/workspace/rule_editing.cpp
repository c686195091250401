/*
 * Edits the workspace's rule list through a draft that a rule dialog fills in. openRule loads the
 * draft from defaults or an existing rule, and the pick functions change it only while the dialog
 * is open and only to a choice that is still listed. saveRule turns the draft's choice texts back
 * into tag rows, builds a Rule, validates it and then stores it. Tags are named in the dialog by
 * the text tagChoice builds, so each lookup matches that text. openRule, setRuleEnabled and
 * removeRule do nothing while w.busy is non-empty, and each change to the rule list calls
 * w.invalidate().
 */
#include "workspace/rule_editing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "selvane_base/rule_vocabulary.h"

namespace selvane {
namespace {

constexpr std::string_view noTarget = "请从列表选择一个可编辑的 Tag。";

// An empty value is shown as a placeholder text, so a blank sample still shows something.
std::string shown(std::string_view value) { return value.empty() ? std::string("空值") : std::string(value); }

// With editableOnly set, rows that are not editable are skipped, so a choice that matches only
// such a row gives null.
const workspaceTag* rowWithChoice(const Workspace& w, std::string_view choice, bool editableOnly) {
  for (const auto& row : w.tags) {
    if ((!editableOnly || row.Editable) && tagChoice(row) == choice) return &row;
  }
  return nullptr;
}

std::string choiceOf(const workspaceTag* row) { return row ? tagChoice(*row) : std::string(); }

// The index must still point at the text the list showed; if the list changed since it was drawn,
// the pick is refused and into stays as it was.
bool pickFrom(const std::vector<std::string>& choices, std::size_t choice, std::string_view shownText,
              std::string& into) {
  if (choice >= choices.size() || choices[choice] != shownText) return false;
  into = choices[choice];
  return true;
}

// Wall-clock nanoseconds since the epoch, used as the starting point for a new rule id.
std::int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

const std::array<ruleAction, 8>& ruleActions() {
  static const std::array<ruleAction, 8> actions{{
      {"set", "设置为新值", "将所选 Tag 的值统一设置为输入内容。"},
      {"replace", "查找并替换", "仅替换原值中匹配的文本，其余部分保持不变。"},
      {"prefix", "添加前缀", "在原值前添加文本，最终值在预览时再次校验。"},
      {"suffix", "添加后缀", "在原值后添加文本，最终值在预览时再次校验。"},
      {"clear", "清空值", "保留 Tag，将值置空；必需字段可能不允许为空。"},
      {"remove", "移除 Tag", "从输出副本移除 Tag；保护字段不允许删除。"},
      {"copy", "复制其他 Tag 的值", "读取同一文件中的来源 Tag，复制到目标 Tag。"},
      {"generate_uid", "重新生成 UID", "生成新 UID，相同原始 UID 保持映射一致。"},
  }};
  return actions;
}

// A linear search over the eight actions by id; an unknown id gives null, and actionByLabel below
// does the same by label.
const ruleAction* actionByID(std::string_view id) {
  for (const auto& a : ruleActions()) {
    if (a.ID == id) return &a;
  }
  return nullptr;
}

const ruleAction* actionByLabel(std::string_view label) {
  for (const auto& a : ruleActions()) {
    if (a.label == label) return &a;
  }
  return nullptr;
}

const std::array<missingChoice, 3>& missingChoices() {
  static const std::array<missingChoice, 3> choices{{
      {"添加 Tag", "add"},
      {"跳过修改", "skip"},
      {"报告错误", "error"},
  }};
  return choices;
}

// Which inputs the dialog shows for an action id. Ids the vocabulary does not parse get none, as
// do clear, remove and generate_uid.
ruleInputs inputsOf(std::string_view actionID) {
  const auto action = base::parseRuleAction(actionID);
  if (!action) return ruleInputs::none;
  switch (*action) {
    case base::ruleAction::set:
    case base::ruleAction::prefix:
    case base::ruleAction::suffix: return ruleInputs::value;
    case base::ruleAction::replace: return ruleInputs::searchReplace;
    case base::ruleAction::copy: return ruleInputs::source;
    case base::ruleAction::clear:
    case base::ruleAction::remove:
    case base::ruleAction::generateUID: break;
  }
  return ruleInputs::none;
}

// This text is both what the dialog shows and what rowWithChoice matches against, so changing its
// format changes both.
std::string tagChoice(const workspaceTag& row) { return row.Name + " · " + row.Keyword + "  (" + row.Tag + ")"; }

std::vector<std::string> tagChoices(const Workspace& w, bool editableOnly) {
  std::vector<std::string> out;
  out.reserve(w.tags.size());
  for (const auto& row : w.tags) {
    if (!editableOnly || row.Editable) out.push_back(tagChoice(row));
  }
  return out;
}

// A negative index opens a new rule and an index past the list does nothing. The defaults are the
// first action and the first missing choice, and an existing rule then writes over them.
void openRule(Workspace& w, std::int64_t index) {
  if (!w.busy.empty()) return;
  if (index >= 0 && static_cast<std::uint64_t>(index) >= w.rules.size()) return;
  w.draft = ruleDraft{};
  // Every negative index is stored as -1, so saveDraft sees a single value for a new rule.
  w.draft.index = index < 0 ? -1 : index;
  w.draft.action = std::string(ruleActions().front().label);
  w.draft.missing = std::string(missingChoices().front().label);
  w.ruleError.clear();
  w.ruleOpen = true;
  if (index < 0) return;

  const Rule& rule = w.rules[static_cast<std::size_t>(index)];
  const ruleAction* action = actionByID(rule.Action);
  // An action id outside the list leaves the action empty rather than keeping the default.
  w.draft.action = action ? std::string(action->label) : std::string();
  // A target tag that is not among the workspace rows gives an empty choice, which saveDraft will
  // refuse.
  w.draft.tag = choiceOf(w.tagByID(rule.TargetTag));
  w.draft.value = rule.Value.value_or("");
  w.draft.search = rule.Search.value_or("");
  w.draft.replacement = rule.Replace.value_or("");
  if (rule.SourceTag) w.draft.source = choiceOf(w.tagByID(*rule.SourceTag));
  // The behaviours are matched by parsed value, not by text, so any spelling that parses to the
  // same behaviour selects its label; one that does not parse keeps the first choice.
  const auto missing = base::parseMissingBehavior(rule.MissingBehavior);
  for (const auto& m : missingChoices()) {
    if (missing && base::parseMissingBehavior(m.behavior) == missing) w.draft.missing = std::string(m.label);
  }
}

void closeRule(Workspace& w) { w.ruleOpen = false; }

void pickRuleTag(Workspace& w, std::size_t choice, std::string_view shownText) {
  if (w.ruleOpen) pickFrom(tagChoices(w, true), choice, shownText, w.draft.tag);
}

void pickRuleSource(Workspace& w, std::size_t choice, std::string_view shownText) {
  if (w.ruleOpen) pickFrom(tagChoices(w, false), choice, shownText, w.draft.source);
}

void pickRuleAction(Workspace& w, std::size_t action) {
  if (w.ruleOpen && action < ruleActions().size()) w.draft.action = std::string(ruleActions()[action].label);
}

void pickRuleMissing(Workspace& w, std::size_t choice) {
  if (w.ruleOpen && choice < missingChoices().size()) w.draft.missing = std::string(missingChoices()[choice].label);
}

// Looks among all rows, editable or not, so the sample line can show even for a target that saving
// would refuse.
const workspaceTag* draftTarget(const Workspace& w) { return rowWithChoice(w, w.draft.tag, false); }

std::optional<std::string> sampleLine(const Workspace& w) {
  const workspaceTag* row = draftTarget(w);
  if (!row) return std::nullopt;
  return row->VR + "   原值示例：" + shown(row->Sample);
}

// Counts up from the given time until the id is unused, so two rules made in the same nanosecond
// still get different ids.
std::string newRuleID(const std::vector<Rule>& rules, std::int64_t nanoseconds) {
  for (;; ++nanoseconds) {
    std::string id = "rule-" + std::to_string(nanoseconds);
    if (std::none_of(rules.begin(), rules.end(), [&](const Rule& r) { return r.ID == id; })) return id;
  }
}

namespace {

// The draft saved with these choice texts for its target and its source.
void saveDraft(Workspace& w, std::string_view targetChoice, std::string_view sourceChoice) {
  if (!w.ruleOpen) return;
  // The target must be an editable row, while the source below may be any row.
  const workspaceTag* target = rowWithChoice(w, targetChoice, true);
  if (!target) {
    w.ruleError = std::string(noTarget);
    return;
  }
  // An index past the end names a rule that is gone: the draft is kept as a new rule rather than
  // written over another one.
  const bool editing = w.draft.index >= 0 && static_cast<std::uint64_t>(w.draft.index) < w.rules.size();

  Rule rule;
  // Editing keeps the rule's id and enabled state; a new rule gets a fresh id and starts enabled.
  rule.ID = editing ? w.rules[static_cast<std::size_t>(w.draft.index)].ID : newRuleID(w.rules, nowNanoseconds());
  rule.Enabled = editing ? w.rules[static_cast<std::size_t>(w.draft.index)].Enabled : true;
  rule.TargetTag = target->Tag;
  rule.TargetKeyword = target->Keyword;
  rule.VR = target->VR;
  const ruleAction* action = actionByLabel(w.draft.action);
  rule.Action = action ? std::string(action->ID) : std::string();
  rule.Value = w.draft.value;
  rule.Search = w.draft.search;
  rule.Replace = w.draft.replacement;
  // A source choice that names no row leaves SourceTag unset.
  if (const workspaceTag* source = rowWithChoice(w, sourceChoice, false)) rule.SourceTag = source->Tag;
  // add is used when the draft's missing label matches no choice.
  rule.MissingBehavior = "add";
  for (const auto& m : missingChoices()) {
    if (m.label == w.draft.missing) rule.MissingBehavior = std::string(m.behavior);
  }

  // On a refusal the message is shown, the dialog stays open and the rule list is left untouched.
  if (auto refused = dicomcore::Validate(rule)) {
    w.ruleError = refused->message;
    return;
  }
  if (editing) {
    w.rules[static_cast<std::size_t>(w.draft.index)] = std::move(rule);
  } else {
    w.rules.push_back(std::move(rule));
  }
  w.ruleOpen = false;
  w.invalidate();
}

}  // namespace

void saveRule(Workspace& w) { saveDraft(w, w.draft.tag, w.draft.source); }

// A control that is not shown passes an empty choice, so a hidden target is refused and a hidden
// source is left unset.
void saveRuleAsShown(Workspace& w, bool targetShown, bool sourceShown) {
  // No choice text is empty: an empty one names no row.
  saveDraft(w, targetShown ? std::string_view(w.draft.tag) : std::string_view(),
            sourceShown ? std::string_view(w.draft.source) : std::string_view());
}

void setRuleEnabled(Workspace& w, std::size_t index, bool enabled) {
  // Asking for the state a rule already has does nothing and does not invalidate.
  if (!w.busy.empty() || index >= w.rules.size() || w.rules[index].Enabled == enabled) return;
  w.rules[index].Enabled = enabled;
  w.invalidate();
}

void removeRule(Workspace& w, std::size_t index) {
  if (!w.busy.empty() || index >= w.rules.size()) return;
  w.rules.erase(w.rules.begin() + static_cast<std::ptrdiff_t>(index));
  w.invalidate();
}

ruleRowTexts ruleRow(const Workspace& w, std::size_t index) {
  if (index >= w.rules.size()) return {};
  const Rule& rule = w.rules[index];
  const workspaceTag* row = w.tagByID(rule.TargetTag);
  const ruleAction* action = actionByID(rule.Action);
  const std::string label = action ? std::string(action->label) : rule.Action;
  char position[32];
  // The position is one-based and at least two digits: index 0 shows 01 and index 11 shows 12.
  std::snprintf(position, sizeof position, "%02zu", index + 1);
  ruleRowTexts out;
  out.position = position;
  out.name = row ? row->Name : rule.TargetKeyword;
  out.tag = rule.TargetTag;
  // When the target tag is not among the current rows, the sample falls back to a fixed
  // placeholder text.
  out.sample = row ? shown(row->Sample) : std::string("不存在");
  // For set rules the outcome is the new value; for any other action it is the action's label, or
  // its raw id when the id is unknown.
  out.outcome = base::parseRuleAction(rule.Action) == base::ruleAction::set ? shown(rule.Value.value_or("")) : label;
  out.detail = label + "  ·  " + rule.TargetKeyword;
  return out;
}

}  // namespace selvane
