/*
 * Tests the demonstration workspace in three parts: demoPreview computing changes in memory over
 * twelve synthetic files, LoadDemo resetting the workspace, and the next import handing back to
 * real data. demoWorkspace builds a lighter fixture with four tags per file, and demoRule wraps
 * dicomtest::editRule to add a target keyword. strictEngine records a test failure for every
 * engine read and only counts InvalidatePreview, so any read during the demonstration fails the
 * case. The later cases drive runPreview, runExecute and loadSourceTags through a manual task
 * runner to show that nothing gets queued.
 */
#include "workspace/demo.h"

#include <tuple>

#include <gtest/gtest.h>

#include "rule_builder.h"
#include "test_window.h"
#include "workspace/batch_run.h"
#include "workspace/source_preview.h"

namespace selvane {
namespace {

// Twelve files with the demonstration's samples for the tags these cases touch.
std::unique_ptr<Workspace> demoWorkspace() {
  // An empty engineCalls is enough here because demoPreview computes in memory.
  auto w = NewWorkspace(engineCalls{});
  w->demo = true;
  workspaceScan scan;
  scan.ScanID = "synthetic-demo";
  for (int n = 1; n <= 12; ++n) {
    workspaceFile f;
    // IDs count from zero while file names count from one: demo-0 is CT_0001.dcm and demo-11 is
    // CT_0012.dcm, matching the files LoadDemo is checked for below.
    f.ID = "demo-" + std::to_string(n - 1);
    char name[32];
    // %04d pads n to four digits, so n = 12 gives CT_0012.dcm.
    std::snprintf(name, sizeof name, "CT_%04d.dcm", n);
    f.FileName = name;
    // Only these four tags are present, so a rule on any other tag, such as StudyDate 0008,0020,
    // meets an absent tag.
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
  // editRule takes action, tag, value and id in that order, which differs from demoRule's own
  // parameter order.
  Rule r = dicomtest::editRule(std::move(action), std::move(tag), std::move(value), std::move(id));
  r.TargetKeyword = std::move(keyword);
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
  // A change's ID joins the file ID and the rule ID with nothing between them: "demo-0" +
  // "demo-rule".
  EXPECT_EQ(p.Changes[0].ID, "demo-0demo-rule");
  EXPECT_EQ(p.Changes[11].FileName, "CT_0012.dcm");
  for (const auto& c : p.Changes) {
    EXPECT_EQ(c.Status, "changed");
    EXPECT_EQ(c.Before, "DEMO-001");
    EXPECT_EQ(c.After, "RESEARCH-001");
    EXPECT_EQ(c.Keyword, "PatientID");
  }
  // demoPreview takes the workspace as const, and this line confirms that neither the rules nor
  // the stored preview moved.
  EXPECT_TRUE(w->rules.size() == 1 && !w->preview) << "nothing else changes";
}

TEST(DemoPreview, LaterRulesSeeEarlierOnes) {
  auto w = demoWorkspace();
  w->rules = {demoRule("rm", "0008,0080", "InstitutionName", "remove"),
              demoRule("set", "0008,0080", "InstitutionName", "set", "NEW")};
  const workspacePreview p = demoPreview(*w);
  // 12 files times 2 rules gives 24 changes, listed file by file with each file's rules in order:
  // index 0 is file 0 under rm, and index 1 is file 0 under set.
  ASSERT_EQ(p.Changes.size(), 24u);
  EXPECT_EQ(p.Changes[0].Before, "DEMO HOSPITAL");
  EXPECT_EQ(p.Changes[0].After, std::nullopt);
  EXPECT_EQ(p.Changes[0].Status, "changed");
  // The set rule sees the tag the remove rule just dropped, so it adds the tag back, and adding
  // counts as changed.
  EXPECT_EQ(p.Changes[1].Before, std::nullopt) << "removed by the rule before";
  EXPECT_EQ(p.Changes[1].After, "NEW");
  EXPECT_EQ(p.Changes[1].Status, "changed");
  // ChangeCount counts changes rather than files: 24 here, while only 12 files changed.
  EXPECT_EQ(p.ChangeCount, 24);
}

// Each case runs behind a switched-off set rule, which must add no rows, so every case yields
// exactly 12 rows; file 5 stands in for them all.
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
  // A set to the value already present is skipped. A copy from a tag the file lacks gives an empty
  // value and still counts as changed. A set on the absent StudyDate adds it, while removing it is
  // skipped. The demonstration's generated UID is 2.25.900001, so the case can name it.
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
    // Every file holds the same tags, so a case is either changed in all 12 files (12 changes) or
    // skipped in all 12 (0 changes).
    const bool changed = std::string(c.status) == "changed";
    EXPECT_EQ(p.ChangedFiles, changed ? 12 : 0) << c.rule.ID;
    EXPECT_EQ(p.SkippedFiles, changed ? 0 : 12) << c.rule.ID;
    EXPECT_EQ(p.ChangeCount, changed ? 12 : 0) << c.rule.ID;
  }
}

// An engine whose every read fails the test; only dropping its approval is allowed (and counted).
struct strictEngine {
  int invalidations = 0;
  engineCalls calls() {
    engineCalls e;
    // Each read returns an empty value after recording its failure, so the case runs on and
    // reports every unexpected call.
    e.Scan = [](const std::vector<std::string>&, bool) -> Result<Tree> {
      ADD_FAILURE() << "Scan in the demonstration";
      return Tree{};
    };
    e.CommonTags = [](const std::string&, const std::string&) -> Result<Tree> {
      ADD_FAILURE() << "CommonTags in the demonstration";
      return Tree{};
    };
    e.InspectFile = [](const std::string&) -> Result<TagPreview> {
      ADD_FAILURE() << "InspectFile in the demonstration";
      return TagPreview{};
    };
    e.PreviewImageFile = [](const std::string&) -> Result<PreviewRaster> {
      ADD_FAILURE() << "PreviewImageFile in the demonstration";
      return PreviewRaster{};
    };
    // Preview and Execute share one failing lambda.
    e.Preview = e.Execute = [](const JobRequest&) -> Result<Tree> {
      ADD_FAILURE() << "Preview or Execute in the demonstration";
      return Tree{};
    };
    // The lambda captures this, and each test declares the engine before its workspace, so the
    // engine outlives the calls that point back at it.
    e.InvalidatePreview = [this] { ++invalidations; };
    return e;
  }
};

TEST(LoadDemo, FillsTheWorkspaceWithTheSyntheticDataAndRemembersTheOutput) {
  strictEngine engine;
  auto w = NewWorkspace(engine.calls());
  // Every field set here is one LoadDemo must reset, except output, which has to move into
  // outputBeforeDemo.
  w->output = "/real/out";
  w->err = "old error";
  w->query = "q";
  w->tagQuery = "t";
  w->page = workspacePage::results;
  w->rules = {demoRule("mine", "0010,0010", "PatientName", "clear")};
  w->preview = workspacePreview{};
  w->sourceImageKey = "k";
  w->singleViewer = true;
  w->singleViewerPath = "/data/one.dcm";
  LoadDemo(*w);

  EXPECT_TRUE(w->demo);
  EXPECT_FALSE(w->singleViewer) << "the demonstration is shown on the batch pages, not behind the viewer";
  EXPECT_EQ(w->singleViewerPath, "");
  EXPECT_EQ(w->outputBeforeDemo, "/real/out");
  EXPECT_EQ(w->output, "合成演示 · 不会写入文件");
  EXPECT_EQ(w->page, workspacePage::files);
  EXPECT_EQ(w->fileIndex, 0);
  EXPECT_TRUE(w->err.empty() && w->query.empty() && w->tagQuery.empty());
  EXPECT_FALSE(w->preview);
  EXPECT_EQ(w->sourceImageKey, "");
  // One LoadDemo drops the engine's approval exactly once, and does nothing else with the engine.
  EXPECT_EQ(engine.invalidations, 1);
  EXPECT_EQ(w->title(), "CT 胸部序列");

  ASSERT_EQ(w->tags.size(), 10u);
  EXPECT_EQ(w->tags[4].Tag, "0008,103E");
  EXPECT_EQ(w->tags[7].Name, "检查实例 UID");
  // Tag 8 is read-only while tag 7, the study instance UID, can be edited.
  EXPECT_FALSE(w->tags[8].Editable);
  EXPECT_TRUE(w->tags[7].Editable);

  ASSERT_TRUE(w->scan);
  const workspaceScan& scan = *w->scan;
  EXPECT_EQ(scan.ScanID, "synthetic-demo");
  EXPECT_EQ(scan.Sources, std::vector<std::string>{"合成演示/CT"});
  EXPECT_EQ(scan.Total, 12);
  EXPECT_EQ(scan.Valid, 12);
  EXPECT_EQ(scan.Studies, 1);
  EXPECT_EQ(scan.Series, 1);
  ASSERT_EQ(scan.Files.size(), 12u);
  const workspaceFile& last = scan.Files[11];
  EXPECT_EQ(last.ID, "demo-11");
  EXPECT_EQ(last.FileName, "CT_0012.dcm");
  EXPECT_EQ(last.Path, "synthetic/CT_0012.dcm");
  EXPECT_EQ(last.Size, 526336);
  EXPECT_EQ(last.Status, "valid");
  EXPECT_EQ(last.PatientID, "DEMO-001");
  ASSERT_EQ(last.Tags.size(), 10u);
  // Each of the ten table tags appears in the last file with the table's sample as its value.
  for (const workspaceTag& tag : w->tags) EXPECT_EQ(last.Tags.find(tag.Tag), tag.Sample) << tag.Tag;

  ASSERT_EQ(w->rules.size(), 1u) << "earlier rules are discarded";
  const Rule& rule = w->rules[0];
  EXPECT_EQ(rule.ID, "demo-rule");
  EXPECT_TRUE(rule.Enabled);
  EXPECT_EQ(rule.TargetTag, "0010,0020");
  EXPECT_EQ(rule.Action, "set");
  EXPECT_EQ(rule.Value, "RESEARCH-001");
  EXPECT_EQ(rule.VR, "LO");
  EXPECT_EQ(rule.MissingBehavior, "add");
  // The demonstration rule sets none of the optional fields.
  EXPECT_FALSE(rule.SourceTag || rule.Search || rule.Replace || rule.SecondaryValue || rule.Regex);

  // A reload resets the data but keeps the directory remembered the first time.
  w->rules.clear();
  // On the reload, output already holds demoOutputText. outputBeforeDemo must therefore keep
  // "/real/out" rather than take the demonstration text, while rules and fileIndex are reset.
  w->fileIndex = 5;
  LoadDemo(*w);
  EXPECT_EQ(w->outputBeforeDemo, "/real/out");
  EXPECT_EQ(w->rules.size(), 1u);
  EXPECT_EQ(w->fileIndex, 0);
}

// The preview of the loaded demonstration, run as the preview button runs it, against what the
// rules do to the synthetic tags; no engine read and no job, and nothing can be executed.
TEST(LoadDemo, PreviewIsWhatTheRulesDoToTheSyntheticTags) {
  // This rule has the demonstration rule's ID but is switched off, so it contributes no rows.
  Rule off = demoRule("demo-rule", "0010,0020", "PatientID", "set", "RESEARCH-001");
  off.Enabled = false;
  struct testCase {
    const char* name;
    std::vector<Rule> rules;  // none: the demonstration's own rule
    std::int64_t changeCount, changedFiles, skippedFiles;
    // per rule, for every file: before, after, status
    std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::string>> rows;
  };
  // An empty rules list keeps the demonstration's own rule. Each row triple repeats for every
  // file, and when there are two triples they alternate per file.
  const testCase cases[] = {
      {"the demonstration rule", {}, 12, 12, 0, {{"DEMO-001", "RESEARCH-001", "changed"}}},
      {"remove then set",
       {demoRule("rm", "0008,0080", "InstitutionName", "remove"),
        demoRule("set", "0008,0080", "InstitutionName", "set", "NEW")},
       24,
       12,
       0,
       {{"DEMO HOSPITAL", std::nullopt, "changed"}, {std::nullopt, "NEW", "changed"}}},
      {"switched off, then a set that changes nothing",
       {off, demoRule("same", "0010,0020", "PatientID", "set", "DEMO-001")},
       0,
       0,
       12,
       {{"DEMO-001", "DEMO-001", "skipped"}}},
      {"a new UID",
       {demoRule("uid", "0020,000D", "StudyInstanceUID", "generate_uid")},
       12,
       12,
       0,
       {{"2.25.100001", "2.25.900001", "changed"}}},
  };
  for (const testCase& c : cases) {
    strictEngine engine;
    // The manual runner holds tasks until runAll, so pending() == 0 shows runPreview queued no
    // background work.
    auto tasks = std::make_shared<manualTaskRunner>();
    auto w = NewWorkspace(engine.calls(), tasks);
    w->SetWindow(std::make_shared<testing::testWindow>());
    LoadDemo(*w);
    if (!c.rules.empty()) w->rules = c.rules;
    runPreview(*w);
    EXPECT_TRUE(w->busy.empty()) << c.name;
    EXPECT_EQ(tasks->pending(), 0u) << c.name;
    ASSERT_TRUE(w->preview) << c.name;
    const workspacePreview& p = *w->preview;
    EXPECT_EQ(p.ChangeCount, c.changeCount) << c.name;
    EXPECT_EQ(p.ChangedFiles, c.changedFiles) << c.name;
    EXPECT_EQ(p.SkippedFiles, c.skippedFiles) << c.name;
    EXPECT_EQ(p.FailedFiles, 0) << c.name;
    // Row i is checked against rows[i % rows.size()], which follows the file-then-rule order of
    // the changes.
    ASSERT_EQ(p.Changes.size(), 12 * c.rows.size()) << c.name;
    for (std::size_t i = 0; i < p.Changes.size(); ++i) {
      const auto& [before, after, status] = c.rows[i % c.rows.size()];
      EXPECT_EQ(p.Changes[i].Before, before) << c.name << " row " << i;
      EXPECT_EQ(p.Changes[i].After, after) << c.name << " row " << i;
      EXPECT_EQ(p.Changes[i].Status, status) << c.name << " row " << i;
    }
    // A demonstration preview cannot be executed, and forcing runExecute anyway leaves no result.
    EXPECT_FALSE(w->canExecute()) << c.name;
    runExecute(*w);
    EXPECT_FALSE(w->result) << c.name;

    // The inspector lists the file's own tags and asks for neither tags nor image.
    loadSourceTags(*w, w->scan->Files[0]);
    EXPECT_FALSE(w->sourceTags.loading) << c.name;
    // runAll returns the number of tasks it ran; 0 shows the tag listing came from the synthetic
    // file without any queued read.
    EXPECT_EQ(tasks->runAll(), 0u) << c.name;
  }
}

TEST(LoadDemo, TheNextImportEndsItRestoresTheOutputAndKeepsTheRules) {
  // The empty-output case checks that an empty directory is also put back, not just a real path.
  for (const std::string before : {"/real/out", ""}) {
    strictEngine engine;
    auto w = NewWorkspace(engine.calls());
    w->output = before;
    LoadDemo(*w);
    w->rules.push_back(demoRule("added", "0010,0010", "PatientName", "clear"));
    std::vector<std::string> asked;
    // The fake inspector answers synchronously with one valid file, so importPaths finishes before
    // the checks.
    w->inspectSources = [&asked](const std::vector<std::string>& paths, auto done) {
      asked = paths;
      workspaceScan scan;
      scan.ScanID = "real";
      scan.Sources = paths;
      scan.Total = scan.Valid = 1;
      scan.Files.resize(1);
      scan.Files[0].Valid = true;
      done(scan, {}, std::nullopt);
    };
    w->importPaths({"/data/study"});
    EXPECT_EQ(asked, std::vector<std::string>{"/data/study"});
    EXPECT_FALSE(w->demo);
    EXPECT_EQ(w->output, before);
    EXPECT_EQ(w->outputBeforeDemo, "");
    ASSERT_TRUE(w->scan);
    EXPECT_EQ(w->scan->ScanID, "real");
    EXPECT_TRUE(w->tags.empty());
    // Rules survive the import: the demonstration rule stays first and the added rule second.
    ASSERT_EQ(w->rules.size(), 2u);
    EXPECT_EQ(w->rules[0].ID, "demo-rule");
  }
}

}  // namespace
}  // namespace selvane
