// A workspace for the rule editing tests, with and without widgets: a scan's tag table, a preview
// and a result, a count of the engine's approval drops, and the picks a user makes in the dialog.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "rule_builder.h"
#include "workspace/rule_editing.h"
#include "workspace/workspace.h"

namespace selvane::testing {

struct rulesFixture {
  int invalidations = 0;
  std::unique_ptr<Workspace> w;

  rulesFixture() {
    engineCalls calls;
    calls.InvalidatePreview = [this] { ++invalidations; };
    w = NewWorkspace(calls, std::make_shared<manualTaskRunner>());
    w->tags = {
        {"00100010", "PatientName", "患者姓名", "PN", true, "DOE^JOHN"},
        {"00100020", "PatientID", "患者编号", "LO", true, ""},
        {"00080020", "StudyDate", "检查日期", "DA", true, "20240101"},
        {"00081030", "StudyDescription", "检查描述", "LO", true, "CT CHEST"},
        {"0020000D", "StudyInstanceUID", "检查实例 UID", "UI", true, "1.2.3"},
        {"00280010", "Rows", "行数", "US", false, "512"},
        {"00080018", "SOPInstanceUID", "SOP 实例 UID", "UI", false, "1.2.3.4"},
    };
    w->preview = workspacePreview{};
    w->result = workspaceResult{};
  }

  // Three rules as the dialog saves them: a new name, a cleared ID, a suffix on the description.
  void threeRules() {
    w->rules = {made("rule-1", "00100010", "PatientName", "PN", "set", "ANONYMOUS"),
                made("rule-2", "00100020", "PatientID", "LO", "clear", ""),
                made("rule-3", "00081030", "StudyDescription", "LO", "suffix", " (copy)")};
  }

  static Rule made(const char* id, const char* tag, const char* keyword, const char* vr, const char* action,
                   const char* value) {
    Rule r = dicomtest::editRule(action, tag, value, id);
    r.TargetKeyword = keyword;
    r.VR = vr;
    r.Search = "";
    r.Replace = "";
    return r;
  }

  // Opens a new rule (or the rule at index) and picks the editable row with this keyword.
  void openOn(std::string_view keyword, std::int64_t index = -1) {
    openRule(*w, index);
    pick(keyword);
  }
  void pick(std::string_view keyword) {
    const auto choices = tagChoices(*w, true);
    const std::string wanted = " · " + std::string(keyword) + "  (";
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (choices[i].find(wanted) != std::string::npos) {
        pickRuleTag(*w, i, choices[i]);
        return;
      }
    }
    ADD_FAILURE() << "no editable row " << keyword;
  }
  void action(std::string_view id) {
    for (std::size_t i = 0; i < ruleActions().size(); ++i) {
      if (ruleActions()[i].ID == id) pickRuleAction(*w, i);
    }
  }
  std::string choiceOf(std::string_view keyword) const {
    for (const auto& r : w->tags) {
      if (r.Keyword == keyword) return tagChoice(r);
    }
    return {};
  }
  // Nothing dropped the preview, the result or the engine's approval.
  bool untouched() const { return invalidations == 0 && w->preview && w->result; }
};

}  // namespace selvane::testing
