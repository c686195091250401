// A workspace for the rules page and the rule dialog: a scan's tag table, three rules, a preview
// and a result, and a count of the engine's approval drops.
#pragma once

#include <memory>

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
        {"00280010", "Rows", "行数", "US", false, "512"},
    };
    w->preview = workspacePreview{};
    w->result = workspaceResult{};
  }

  // Three rules as the dialog saves them: a new name, a cleared ID, a suffix on the description.
  void threeRules() {
    Rule name = made("00100010", "PatientName", "PN", "set", "ANONYMOUS");
    Rule id = made("00100020", "PatientID", "LO", "clear", "");
    Rule description = made("00081030", "StudyDescription", "LO", "suffix", " (copy)");
    name.ID = "rule-1";
    id.ID = "rule-2";
    description.ID = "rule-3";
    w->rules = {name, id, description};
  }

  static Rule made(const char* tag, const char* keyword, const char* vr, const char* action, const char* value) {
    Rule r;
    r.Enabled = true;
    r.TargetTag = tag;
    r.TargetKeyword = keyword;
    r.VR = vr;
    r.Action = action;
    r.Value = value;
    r.Search = "";
    r.Replace = "";
    r.MissingBehavior = "add";
    return r;
  }
};

}  // namespace selvane::testing
