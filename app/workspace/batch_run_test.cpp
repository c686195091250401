/*
 * Tests the batch operations against a fake engine whose Preview and Execute record each
 * JobRequest and answer a tree the test chose. Nothing runs until finishJobs drains the task
 * runner and then the window's posted functions, so a test can check the workspace while busy and
 * again after the answer lands. The cases cover: the preview and the execution sending identical
 * requests, failures of either call, the guards that refuse to start, the demonstration's job-free
 * preview, the change filter with display forms, and the result texts.
 */
#include "workspace/batch_run.h"

#include <gtest/gtest.h>

#include "preview_changes.h"
#include "rule_builder.h"
#include "test_window.h"
#include "workspace/demo.h"

namespace selvane {
namespace {

using testing::testWindow;

// All changes are identical and sit in one file, and changeCount equals the list's length. The
// keys are the engine's camel-case names that decodeModel reads.
Tree previewTree(int changes) {
  Tree list = Tree::array();
  for (int i = 0; i < changes; ++i) {
    list.push_back({{"id", "c" + std::to_string(i)},
                    {"fileName", "a.dcm"},
                    {"tag", "00100010"},
                    {"keyword", "PatientName"},
                    {"before", "OLD"},
                    {"after", "NEW"},
                    {"status", "changed"}});
  }
  return {{"changedFiles", 1}, {"skippedFiles", 0}, {"failedFiles", 0}, {"changeCount", changes}, {"changes", list}};
}

// A two-file success answer; elapsedMs 1234 would show as "1.2 秒".
Tree resultTree() {
  return {{"outputDir", "/out"},
          {"succeeded", 2},
          {"skipped", 0},
          {"failed", 0},
          {"elapsedMs", 1234},
          {"pixelDataVerified", 2},
          {"sourceIntegrityVerified", true},
          {"reportPath", "/out/report.json"},
          {"files", {{{"fileId", "f1"}, {"relativePath", "a.dcm"}, {"outputPath", "/out/a.dcm"}}}}};
}

// A workspace over a fake engine that records every request and answers what the test set.
struct batchFixture {
  // Handed to NewWorkspace, so jobs queue here until finishJobs runs them.
  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<testWindow> window = std::make_shared<testWindow>();
  std::vector<JobRequest> previews, executions;
  Result<Tree> previewAnswer = previewTree(2);
  Result<Tree> executeAnswer = resultTree();
  // Counts the engine's InvalidatePreview calls, which is how the tests see an approval being
  // dropped.
  int invalidations = 0;
  std::unique_ptr<Workspace> w;

  batchFixture() {
    engineCalls calls;
    calls.InvalidatePreview = [this] { ++invalidations; };
    calls.Preview = [this](const JobRequest& r) {
      previews.push_back(r);
      return previewAnswer;
    };
    calls.Execute = [this](const JobRequest& r) {
      executions.push_back(r);
      return executeAnswer;
    };
    w = NewWorkspace(calls, tasks);
    w->SetWindow(window);
    workspaceScan scan;
    scan.ScanID = "scan-7";
    scan.Sources = {"/data/study", "/data/extra.dcm"};
    scan.Valid = 2;
    // Valid is 2, so the scan passes the preview guard that needs a valid file.
    w->scan = scan;
    const Rule on = dicomtest::editRule("set", "00100010", "NEW", "r1");
    Rule off = dicomtest::editRule("replace", "00080080", std::nullopt, "r2", "");
    // The second rule is switched off and carries an empty Replace, a regex flag and a condition.
    // This shows that such fields reach the request unchanged.
    off.Enabled = false;
    off.Search = "A";
    off.Replace = "";
    off.Regex = true;
    off.Condition = Tree{{"tag", "00080060"}, {"operator", "equals"}, {"value", "CT"}};
    w->rules = {on, off};
    w->output = "/data/out";
  }
  void finishJobs() {
    // Tasks run first, then the posted functions, because a job's answer is applied to the
    // workspace only once the window runs it.
    tasks->runAll();
    window->posted.runAll();
  }
};

TEST(BatchRun, PreviewThenExecuteSendTheSameRequest) {
  batchFixture f;
  Workspace& w = *f.w;
  w.page = workspacePage::rules;
  w.query = "typed";
  // A stale result is set here so the test can check that the preview clears it.
  w.result = workspaceResult{};
  runPreview(w);
  EXPECT_EQ(w.busy, "正在验证并预览修改");
  EXPECT_EQ(f.invalidations, 1) << "the engine's earlier approval goes";
  EXPECT_FALSE(w.result);
  // While the job is pending the page stays on rules; only the answer switches to the preview
  // page.
  EXPECT_EQ(w.page, workspacePage::rules) << "the page changes with the answer";
  f.finishJobs();
  ASSERT_TRUE(w.preview);
  EXPECT_EQ(w.preview->ChangeCount, 2);
  EXPECT_EQ(w.page, workspacePage::preview);
  EXPECT_EQ(w.query, "");
  EXPECT_TRUE(w.busy.empty());
  EXPECT_TRUE(w.canExecute());

  // Remembers the output tag request counter, which runExecute must raise through resetOutputTags.
  const std::uint64_t outputRequest = w.outputTags.request;
  runExecute(w);
  EXPECT_EQ(w.busy, "正在写入并校验输出文件");
  EXPECT_FALSE(w.preview) << "dropped at once";
  EXPECT_GT(w.outputTags.request, outputRequest);
  // Still one invalidation, because the execution keeps the approval it presents to the engine.
  EXPECT_EQ(f.invalidations, 1) << "the execution needs the approval";
  f.finishJobs();
  ASSERT_TRUE(w.result);
  EXPECT_EQ(w.result->Succeeded, 2);
  EXPECT_EQ(w.page, workspacePage::results);
  EXPECT_FALSE(w.canExecute()) << "every execution needs a new preview";

  ASSERT_EQ(f.previews.size(), 1u);
  ASSERT_EQ(f.executions.size(), 1u);
  // Each JobRequest is converted to a Tree, so the two requests are compared by their encoded
  // form.
  const Tree previewed = f.previews[0];
  const Tree executed = f.executions[0];
  EXPECT_EQ(previewed.dump(), executed.dump());
  const JobRequest& r = f.executions[0];
  EXPECT_EQ(r.ScanID, "scan-7");
  EXPECT_EQ(r.Sources, (std::vector<std::string>{"/data/study", "/data/extra.dcm"}));
  ASSERT_EQ(r.Rules.size(), 2u) << "switched-off rules are sent too";
  EXPECT_FALSE(r.Rules[1].Enabled);
  EXPECT_EQ(r.Rules[1].Replace, "");
  EXPECT_EQ(r.Rules[1].Condition, w.rules[1].Condition);
  EXPECT_TRUE(r.PreserveStructure);
  EXPECT_EQ(r.ConflictStrategy, "error");
  EXPECT_EQ(r.OutputDir, "/data/out");
}

TEST(BatchRun, FailedExecuteLeavesNothingToExecute) {
  batchFixture f;
  Workspace& w = *f.w;
  // The preview succeeds and only the execution fails, with the engine's own text.
  f.executeAnswer = std::unexpected(Error{"输出文件已存在：/data/out/a.dcm"});
  runPreview(w);
  f.finishJobs();
  runExecute(w);
  f.finishJobs();
  EXPECT_EQ(w.err, "输出文件已存在：/data/out/a.dcm") << "the engine's text as it stands";
  EXPECT_FALSE(w.preview);
  EXPECT_FALSE(w.result);
  EXPECT_FALSE(w.canExecute());
  EXPECT_EQ(w.page, workspacePage::preview) << "the preview page now shows its empty panel";
  // With the preview gone, a second execute is refused before reaching the engine or queuing a
  // task.
  runExecute(w);
  EXPECT_EQ(f.executions.size(), 1u);
  EXPECT_EQ(f.tasks->pending(), 0u);
}

TEST(BatchRun, PreviewFailuresKeepThePageAndShowTheError) {
  // One case is an engine refusal. The other returns a changeCount string that decodeModel
  // rejects.
  const std::pair<const char*, Result<Tree>> answers[] = {
      {"refused", std::unexpected(Error{"源文件在预览后已改变"})},
      {"undecodable", Tree{{"changeCount", "many"}}},
  };
  for (const auto& [name, answer] : answers) {
    batchFixture f;
    Workspace& w = *f.w;
    w.preview = workspacePreview{};
    w.preview->ChangeCount = 1;
    w.page = workspacePage::rules;
    f.previewAnswer = answer;
    runPreview(w);
    // runPreview drops the earlier preview at once, before its job runs.
    EXPECT_FALSE(w.preview) << name << ": the earlier preview is gone";
    f.finishJobs();
    EXPECT_FALSE(w.preview) << name;
    EXPECT_FALSE(w.err.empty()) << name;
    EXPECT_EQ(w.page, workspacePage::rules) << name;
    EXPECT_TRUE(w.busy.empty()) << name;
  }
  // Outside the loop, checks that the refusal's exact text reaches err.
  batchFixture f;
  f.previewAnswer = std::unexpected(Error{"源文件在预览后已改变"});
  runPreview(*f.w);
  f.finishJobs();
  EXPECT_EQ(f.w->err, "源文件在预览后已改变");
}

TEST(BatchRun, NothingStartsWhenTheGuardsSayNo) {
  // Each case breaks one condition of an otherwise ready fixture. "rules off" disables r1, which
  // leaves no enabled rule since r2 is already off.
  const std::pair<const char*, std::function<void(Workspace&)>> cases[] = {
      {"no scan", [](Workspace& w) { w.scan.reset(); }},
      {"no valid file", [](Workspace& w) { w.scan->Valid = 0; }},
      {"rules off", [](Workspace& w) { w.rules[0].Enabled = false; }},
      {"no output", [](Workspace& w) { w.output.clear(); }},
      {"busy", [](Workspace& w) { w.busy = "正在导入"; }},
      {"single edit", [](Workspace& w) { w.singleEdit.mode = singleEditMode::edit; }},
  };
  for (const auto& [name, change] : cases) {
    batchFixture f;
    change(*f.w);
    runPreview(*f.w);
    EXPECT_EQ(f.tasks->pending(), 0u) << name;
    // A refused preview doesn't even drop the engine's approval.
    EXPECT_EQ(f.invalidations, 0) << name;
  }
  // Execution: without a preview, with a failed file, with no change, and in the demonstration.
  const std::pair<const char*, std::function<void(Workspace&)>> executeCases[] = {
      {"no preview", [](Workspace& w) { w.preview.reset(); }},
      {"failed file", [](Workspace& w) { w.preview->FailedFiles = 1; }},
      {"no change", [](Workspace& w) { w.preview->ChangeCount = 0; }},
      {"demo", [](Workspace& w) { w.demo = true; }},
  };
  for (const auto& [name, change] : executeCases) {
    batchFixture f;
    runPreview(*f.w);
    f.finishJobs();
    change(*f.w);
    // A refused execution must leave the preview in place, since runExecute clears it only after
    // its guards pass.
    const bool hadPreview = f.w->preview.has_value();
    runExecute(*f.w);
    EXPECT_EQ(f.tasks->pending(), 0u) << name;
    EXPECT_EQ(f.w->preview.has_value(), hadPreview) << name;
  }
}

TEST(BatchRun, DemonstrationPreviewShowsAtOnceWithoutAJob) {
  batchFixture f;
  Workspace& w = *f.w;
  w.demo = true;
  w.scan->Files.resize(2);
  w.scan->Files[0].ID = "demo-0";
  w.scan->Files[1].ID = "demo-1";
  // The first rule is retargeted to the comma form these tags use, so it sets NEW in both files
  // and gives ChangeCount 2.
  w.scan->Files[0].Tags = w.scan->Files[1].Tags = {{"0010,0010", "DEMO^PATIENT"}};
  w.rules[0].TargetTag = "0010,0010";
  // A non-empty query lets the test check that the demonstration preview clears it as well.
  w.query = "x";
  runPreview(w);
  EXPECT_TRUE(w.busy.empty());
  EXPECT_EQ(f.tasks->pending(), 0u);
  EXPECT_TRUE(f.previews.empty());
  ASSERT_TRUE(w.preview);
  EXPECT_EQ(w.preview->ChangeCount, 2);
  EXPECT_EQ(w.page, workspacePage::preview);
  EXPECT_EQ(w.query, "");
  EXPECT_FALSE(w.canExecute()) << "the demonstration writes nothing";
}

TEST(BatchRun, ChangeFilterSearchesTheShownTexts) {
  workspacePreview p;
  // The values are chosen so "空值" hits the empty after of change 0 and the empty before of change
  // 3. "不存在" hits the absent before of change 1 and the absent after of change 2.
  p.Changes = {testing::changeOf("a.dcm", "A1", ""), testing::changeOf("b.dcm", std::nullopt, "B2"),
               testing::changeOf("c.dcm", "C3", std::nullopt), testing::changeOf("d.dcm", "", "D4")};
  const std::pair<const char*, std::vector<std::size_t>> cases[] = {
      {"", {0, 1, 2, 3}},
      {"   ", {0, 1, 2, 3}},
      {"空值", {0, 3}},
      {"不存在", {1, 2}},
      {" b.dcm ", {1}},
      {"patientid", {0, 1, 2, 3}},
      {"00100020 patientid b", {1}},  // spans fields in their joined order
      {"c3 不存在", {2}},
      {"missing", {}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(visibleChanges(p.Changes, query), expected) << query;
  EXPECT_EQ(changeValueText(std::nullopt), "不存在");
  EXPECT_EQ(changeValueText(std::string()), "空值");
  workspaceChange skipped;
  skipped.Status = "skipped";
  EXPECT_EQ(changeStatusText(skipped), "已跳过");
  EXPECT_EQ(changeStatusText(p.Changes[0]), "将修改");
}

TEST(BatchRun, ChangesShowTheEnginesDisplayFormAndFallBackToTheValue) {
  workspacePreview p;
  // The first before value holds non-UTF-8 Latin-1 bytes; the display form set next is what the
  // page shows and searches.
  p.Changes = {testing::changeOf("latin.dcm", "Buc^J\xE9r\xF4me", "ROE"), testing::changeOf("demo.dcm", "A1", "B2"),
               testing::changeOf("gone.dcm", "C3", std::nullopt)};
  p.Changes[0].BeforeDisplay = "Buc^Jérôme";
  p.Changes[0].AfterDisplay = "ROE";
  // A display form for the before value only; the absent after stays absent.
  p.Changes[2].BeforeDisplay = "非 ASCII 原始文本 · 2 字节 · 4333";
  EXPECT_EQ(shownBefore(p.Changes[0]), "Buc^Jérôme");
  EXPECT_EQ(shownBefore(p.Changes[1]), "A1") << "no display form sent (the demonstration)";
  EXPECT_EQ(shownAfter(p.Changes[1]), "B2");
  EXPECT_EQ(shownBefore(p.Changes[2]), "非 ASCII 原始文本 · 2 字节 · 4333");
  EXPECT_EQ(shownAfter(p.Changes[2]), std::nullopt) << "a removal stays absent";
  EXPECT_EQ(visibleChanges(p.Changes, "jérôme"), std::vector<std::size_t>{0}) << "the search reads the shown text";
  EXPECT_EQ(visibleChanges(p.Changes, "原始文本"), std::vector<std::size_t>{2});
}

TEST(BatchRun, ResultHeadingsAndTexts) {
  struct testCase {
    std::int64_t succeeded, failed;
    const char* heading;
    headingTone tone;
  };
  // Rows run from all success, through nothing written, to mixed, to failures only; both failure
  // rows expect the warning.
  const testCase cases[] = {
      {3, 0, "文件已写入", headingTone::success},
      {0, 0, "没有文件写入", headingTone::muted},
      {2, 1, "处理结束，部分文件失败", headingTone::warning},
      {0, 2, "处理结束，部分文件失败", headingTone::warning},
  };
  for (const auto& c : cases) {
    workspaceResult r;
    r.Succeeded = c.succeeded;
    r.Failed = c.failed;
    const resultHeading h = resultHeadingOf(r);
    EXPECT_EQ(h.text, c.heading) << c.succeeded << "/" << c.failed;
    EXPECT_EQ(h.tone, c.tone) << c.succeeded << "/" << c.failed;
  }
  EXPECT_EQ(elapsedText(1234), "1.2 秒");
  EXPECT_EQ(elapsedText(0), "0.0 秒");
  EXPECT_EQ(elapsedText(61960), "62.0 秒");

  workspaceResult r;
  r.OutputDir = "/out";
  r.Succeeded = 4;
  r.Skipped = 1;
  r.Failed = 2;
  r.PixelDataVerified = 4;
  r.ElapsedMS = 1234;
  EXPECT_EQ(resultCountsText(r), "4 个成功 · 1 个跳过 · 2 个失败");
  // ReportPath is left empty and SourceIntegrityVerified keeps its default, so the rows show ""
  // and "未通过验证".
  const std::vector<std::pair<std::string, std::string>> rows = {{"输出目录", "/out"},
                                                                 {"源文件完整性", "未通过验证"},
                                                                 {"像素数据校验", "4 个文件通过"},
                                                                 {"处理耗时", "1.2 秒"},
                                                                 {"处理报告", ""}};
  EXPECT_EQ(resultRows(r), rows);
  r.SourceIntegrityVerified = true;
  EXPECT_EQ(resultRows(r)[1].second, "验证通过");
  EXPECT_EQ(failureText({"a.dcm", "像素数据校验失败"}), "a.dcm：像素数据校验失败");

  workspacePreview p;
  p.ChangedFiles = 12;
  p.ChangeCount = 30;
  EXPECT_EQ(changedFilesText(p), "12 个文件将被修改");
  EXPECT_EQ(changeCountText(p), "·  30 处 Tag 修改");
}

}  // namespace
}  // namespace selvane
