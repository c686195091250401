// The rule list and its editor as workspace operations: the action table, the choice texts that
// name tag rows in the editor, opening a draft, saving it through the engine's own check, and the
// switches and removals of the rules page. Every index that comes from a widget is checked
// against the list as it is now.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.h"

namespace selvane {

struct ruleAction {
  std::string_view ID, label, description;
};
// The eight actions in the order of the action select.
const std::array<ruleAction, 8>& ruleActions();
const ruleAction* actionByID(std::string_view id);
const ruleAction* actionByLabel(std::string_view label);

struct missingChoice {
  std::string_view label, behavior;
};
const std::array<missingChoice, 3>& missingChoices();

// What the draft's action asks the user to type.
enum class ruleInputs { value, searchReplace, source, none };
ruleInputs inputsOf(std::string_view actionID);

// "name · keyword  (tag)": names a tag row everywhere in the editor.
std::string tagChoice(const workspaceTag& row);
// The choice texts of the tag table in table order: all rows, or only the editable ones.
std::vector<std::string> tagChoices(const Workspace& w, bool editableOnly);

// Opens the editor on a fresh draft: index −1 for a new rule, else the rule at that position.
// Ignored while a job runs or when the index is past the end of the list.
void openRule(Workspace& w, std::int64_t index);
void closeRule(Workspace& w);
// A pick in one of the editor's tag boxes: the position in its current choice list and the text
// that position showed. A pick from a list that has changed since is refused.
void pickRuleTag(Workspace& w, std::size_t choice, std::string_view shown);
void pickRuleSource(Workspace& w, std::size_t choice, std::string_view shown);
void pickRuleAction(Workspace& w, std::size_t action);
void pickRuleMissing(Workspace& w, std::size_t choice);
// The tag row whose choice text the draft's target holds, and its sample line under the box.
const workspaceTag* draftTarget(const Workspace& w);
std::optional<std::string> sampleLine(const Workspace& w);
// Turns the draft into a rule, has the engine check it, and adds or replaces it.
void saveRule(Workspace& w);
// The same, as the editor's tag boxes show the draft: a box that shows typed text instead of its
// chosen tag names no tag, so the save is refused as one without that tag would be, and the draft
// keeps its choice.
void saveRuleAsShown(Workspace& w, bool targetShown, bool sourceShown);

// "rule-" and the nanoseconds since 1970, one more while another rule already has it.
std::string newRuleID(const std::vector<Rule>& rules, std::int64_t nanoseconds);

// The rules page's changes; out-of-range positions and a running job leave everything as it is.
void setRuleEnabled(Workspace& w, std::size_t index, bool enabled);
void removeRule(Workspace& w, std::size_t index);

// What one row of the rules page shows.
struct ruleRowTexts {
  std::string position, name, tag, sample, outcome, detail;
};
ruleRowTexts ruleRow(const Workspace& w, std::size_t index);

}  // namespace selvane
