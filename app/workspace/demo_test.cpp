#include "workspace/demo.h"

#include <gtest/gtest.h>

namespace selvane {
namespace {

// Twelve files with the demonstration's samples for the tags these cases touch.
std::unique_ptr<Workspace> demoWorkspace() {
  auto w = NewWorkspace(engineCalls{});
  w->demo = true;
  workspaceScan scan;
  scan.ScanID = "synthetic-demo";
  for (int n = 1; n <= 12; ++n) {
    workspaceFile f;
    f.ID = "demo-" + std::to_string(n - 1);
    char name[32];
    std::snprintf(name, sizeof name, "CT_%04d.dcm", n);
    f.FileName = name;
    f.Tags = {{"0010,0020", "DEMO-001"},
              {"0008,0080", "DEMO HOSPITAL"},
              {"0020,000D", "2.25.100001"},
              {"0010,0010", "DEMO^PATIENT"}};
    scan.Files.push_back(f);
  }
  scan.Valid = scan.Total = 12;
  w->scan = scan;
  return w;
}

Rule demoRule(std::string id, std::string tag, std::string keyword, std::string action,
              std::optional<std::string> value = std::nullopt) {
  Rule r;
  r.ID = std::move(id);
  r.Enabled = true;
  r.TargetTag = std::move(tag);
  r.TargetKeyword = std::move(keyword);
  r.Action = std::move(action);
  r.Value = std::move(value);
  r.MissingBehavior = "add";
  return r;
}

TEST(DemoPreview, TheDemonstrationRuleChangesEveryFile) {
  auto w = demoWorkspace();
  w->rules = {demoRule("demo-rule", "0010,0020", "PatientID", "set", "RESEARCH-001")};
  const workspacePreview p = demoPreview(*w);
  EXPECT_EQ(p.ChangedFiles, 12);
  EXPECT_EQ(p.SkippedFiles, 0);
  EXPECT_EQ(p.ChangeCount, 12);
  ASSERT_EQ(p.Changes.size(), 12u);
  EXPECT_EQ(p.Changes[0].ID, "demo-0demo-rule");
  EXPECT_EQ(p.Changes[11].FileName, "CT_0012.dcm");
  for (const auto& c : p.Changes) {
    EXPECT_EQ(c.Status, "changed");
    EXPECT_EQ(c.Before, "DEMO-001");
    EXPECT_EQ(c.After, "RESEARCH-001");
    EXPECT_EQ(c.Keyword, "PatientID");
  }
  EXPECT_TRUE(w->rules.size() == 1 && !w->preview) << "nothing else changes";
}

TEST(DemoPreview, LaterRulesSeeEarlierOnes) {
  auto w = demoWorkspace();
  w->rules = {demoRule("rm", "0008,0080", "InstitutionName", "remove"),
              demoRule("set", "0008,0080", "InstitutionName", "set", "NEW")};
  const workspacePreview p = demoPreview(*w);
  ASSERT_EQ(p.Changes.size(), 24u);
  EXPECT_EQ(p.Changes[0].Before, "DEMO HOSPITAL");
  EXPECT_EQ(p.Changes[0].After, std::nullopt);
  EXPECT_EQ(p.Changes[0].Status, "changed");
  EXPECT_EQ(p.Changes[1].Before, std::nullopt) << "removed by the rule before";
  EXPECT_EQ(p.Changes[1].After, "NEW");
  EXPECT_EQ(p.Changes[1].Status, "changed");
  EXPECT_EQ(p.ChangeCount, 24);
}

TEST(DemoPreview, ActionsAndSkippedChanges) {
  struct testCase {
    Rule rule;
    std::optional<std::string> after;
    const char* status;
  };
  Rule copy = demoRule("c", "0010,0020", "PatientID", "copy");
  copy.SourceTag = "0010,0010";
  Rule copyMissing = copy;
  copyMissing.SourceTag = "0099,0099";
  Rule replace = demoRule("r", "0008,0080", "InstitutionName", "replace");
  replace.Search = "DEMO";
  replace.Replace = "TEST";
  Rule off = demoRule("off", "0010,0020", "PatientID", "set", "X");
  const testCase cases[] = {
      {demoRule("u", "0020,000D", "StudyInstanceUID", "generate_uid"), "2.25.900001", "changed"},
      {demoRule("s", "0010,0020", "PatientID", "set", "DEMO-001"), "DEMO-001", "skipped"},
      {copy, "DEMO^PATIENT", "changed"},
      {copyMissing, "", "changed"},
      {demoRule("p", "0010,0020", "PatientID", "prefix", "X-"), "X-DEMO-001", "changed"},
      {demoRule("x", "0010,0020", "PatientID", "suffix", "-X"), "DEMO-001-X", "changed"},
      {demoRule("cl", "0010,0020", "PatientID", "clear"), "", "changed"},
      {replace, "TEST HOSPITAL", "changed"},
      {demoRule("a", "0008,0020", "StudyDate", "set", "20260101"), "20260101", "changed"},  // added
      {demoRule("rm", "0008,0020", "StudyDate", "remove"), std::nullopt, "skipped"},        // already absent
  };
  for (const auto& c : cases) {
    auto w = demoWorkspace();
    off.Enabled = false;
    w->rules = {off, c.rule};
    const workspacePreview p = demoPreview(*w);
    ASSERT_EQ(p.Changes.size(), 12u) << c.rule.ID << ": switched-off rules make no change";
    EXPECT_EQ(p.Changes[5].After, c.after) << c.rule.ID;
    EXPECT_EQ(p.Changes[5].Status, c.status) << c.rule.ID;
    const bool changed = std::string(c.status) == "changed";
    EXPECT_EQ(p.ChangedFiles, changed ? 12 : 0) << c.rule.ID;
    EXPECT_EQ(p.SkippedFiles, changed ? 0 : 12) << c.rule.ID;
    EXPECT_EQ(p.ChangeCount, changed ? 12 : 0) << c.rule.ID;
  }
}

}  // namespace
}  // namespace selvane
