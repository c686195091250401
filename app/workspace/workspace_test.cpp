/*
 * Tests the workspace's guards, resets, job runner and file inspectors, and the two task runners,
 * using a manual task runner and a test window so each background task and each posted step runs
 * only when a test calls for it. The fixture binds only InvalidatePreview and counts its calls, so
 * no engine is involved there; the tests that read real files make their own workspace over a new
 * engine. Answers that go back through the window are checked only after its posted queue has run,
 * so each test also shows what is still pending between the background step and the UI step.
 */
#include "workspace/workspace.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "fixture_tags.h"
#include "test_files.h"
#include "test_window.h"

namespace selvane {
namespace {

using testing::testWindow;

using selvane::testing::patientNameTag;

// With only InvalidatePreview bound, none of the inspectors is bound, and invalidations counts
// each invalidate.
struct fixture {
  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<testWindow> window = std::make_shared<testWindow>();
  int invalidations = 0;
  std::unique_ptr<Workspace> w;

  fixture() {
    engineCalls calls;
    // Captures this, so the fixture is only ever used as a local that does not move.
    calls.InvalidatePreview = [this] { ++invalidations; };
    w = NewWorkspace(calls, tasks);
    w->SetWindow(window);
  }
  // The order matters: a posted step exists only once its task has run.
  void finishJobs() {
    tasks->runAll();
    window->posted.runAll();
  }
};

// Only Enabled counts for activeRules and the guards.
Rule rule(bool enabled) {
  Rule r;
  r.Enabled = enabled;
  return r;
}

TEST(Workspace, StartsEmpty) {
  // Over a real engine with a thread-per-task runner.
  auto w = NewWorkspace();
  EXPECT_EQ(w->fileIndex, -1);
  EXPECT_EQ(w->page, workspacePage::files);
  EXPECT_FALSE(w->scan);
  EXPECT_EQ(w->win, nullptr);
  EXPECT_TRUE(w->busy.empty());
  EXPECT_TRUE(w->tasks);
  // The operations of the engine made for it are bound; those the engine lacks stay absent.
  EXPECT_TRUE(w->inspectSources && w->inspectSource && w->inspectOutput && w->inspectImage);
  EXPECT_TRUE(w->engine.Scan && w->engine.CommonTags && w->engine.InvalidatePreview && w->engine.Preview &&
              w->engine.Execute);
  // With empty engine calls none of the source, output or image inspectors is bound.
  auto bare = NewWorkspace(engineCalls{});
  EXPECT_FALSE(bare->inspectSources || bare->inspectSource || bare->inspectImage) << "nothing to bind them to";
}

TEST(Workspace, Guards) {
  struct testCase {
    const char* name;
    std::function<void(Workspace&)> change;
    bool import, preview, execute;
  };
  // Each case changes one thing from a state in which all three guards pass, then lists which
  // guards still pass after that change.
  const testCase cases[] = {
      {"ready", [](Workspace&) {}, true, true, true},
      {"busy", [](Workspace& w) { w.busy = "x"; }, false, false, false},
      {"rule dialog", [](Workspace& w) { w.ruleOpen = true; }, false, true, true},
      {"release notes", [](Workspace& w) { w.releaseNotesOpen = true; }, false, true, true},
      {"full value", [](Workspace& w) { w.fullTag.open = true; }, false, true, true},
      {"large image", [](Workspace& w) { w.singleImageOpen = true; }, false, true, true},
      {"single edit", [](Workspace& w) { w.singleEdit.mode = singleEditMode::edit; }, false, false, false},
      {"no scan", [](Workspace& w) { w.scan.reset(); }, true, false, true},
      {"no valid file", [](Workspace& w) { w.scan->Valid = 0; }, true, false, true},
      {"rules disabled",
       [](Workspace& w) {
         w.rules = {rule(false), rule(false)};
       },
       true, false, true},
      {"no output", [](Workspace& w) { w.output.clear(); }, true, false, true},
      {"demo", [](Workspace& w) { w.demo = true; }, true, true, false},
      {"no preview", [](Workspace& w) { w.preview.reset(); }, true, true, false},
      {"failed files", [](Workspace& w) { w.preview->FailedFiles = 1; }, true, true, false},
      {"no change", [](Workspace& w) { w.preview->ChangeCount = 0; }, true, true, false},
  };
  // A new workspace per case, so no change leaks into the next; the base state has one valid file,
  // one enabled rule of two, an output directory and a preview with two changes.
  for (const auto& c : cases) {
    auto w = NewWorkspace();
    w->scan = workspaceScan{};
    w->scan->Valid = 1;
    w->rules = {rule(false), rule(true)};
    w->output = "/out";
    w->preview = workspacePreview{};
    w->preview->ChangeCount = 2;
    c.change(*w);
    EXPECT_EQ(w->canImportSources(), c.import) << c.name;
    EXPECT_EQ(w->canPreview(), c.preview) << c.name;
    EXPECT_EQ(w->canExecute(), c.execute) << c.name;
  }
  // activeRules counts only the enabled entries: two of three here.
  auto w = NewWorkspace();
  w->rules = {rule(true), rule(false), rule(true)};
  EXPECT_EQ(w->activeRules(), 2);
}

TEST(Workspace, TitleAndTagLookup) {
  auto w = NewWorkspace();
  EXPECT_EQ(w->title(), "DICOM 工作台");
  w->scan = workspaceScan{};
  // An empty Sources list falls back like no scan at all.
  EXPECT_EQ(w->title(), "DICOM 工作台") << "a scan without sources";
  w->scan->Sources = {"/data/Chest CT/", "/data/other"};
  EXPECT_EQ(w->title(), "Chest CT");
  w->scan->Sources = {"/data/one.dcm"};
  EXPECT_EQ(w->title(), "one.dcm");
  // The demonstration title wins over the real sources.
  w->demo = true;
  EXPECT_EQ(w->title(), "CT 胸部序列");

  // Input and expected identity: blanks around the parentheses and the comma are dropped, a tab is
  // kept as it is, and empty text stays empty.
  const std::pair<const char*, const char*> identities[] = {
      {"(0008,103e)", "0008103E"},       {"0010,0010", "00100010"},    {"00100010", "00100010"},
      {" ( 0020 , 000d ) ", "0020000D"}, {"0010\t0010", "0010\t0010"}, {"", ""}};
  for (const auto& [in, want] : identities) EXPECT_EQ(tagIdentity(in), want) << in;

  // The third row has the same identity as the second, so tagByID must return the earlier row.
  w->tags = {workspaceTag{"00080060", "Modality", "Modality", "CS", true, "CT"},
             workspaceTag{"0008103E", "SeriesDescription", "SeriesDescription", "LO", true, "a"},
             workspaceTag{"(0008,103e)", "Duplicate", "", "LO", true, ""}};
  const workspaceTag* found = w->tagByID("0008,103E");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Keyword, "SeriesDescription") << "the first matching row";
  // No row has this identity, so nullptr.
  EXPECT_EQ(w->tagByID("00100010"), nullptr);
}

TEST(Workspace, ResetsAdvanceCountersAndClearTheirViews) {
  fixture f;
  Workspace& w = *f.w;
  w.outputTags.visible = true;
  w.outputTags.path = "/out/a.dcm";
  w.outputTags.request = 7;
  w.outputTags.preview = TagPreview{};
  w.outputTags.image.loading = true;
  const auto outputGeneration = w.outputTags.list.generation;
  // The number a load started before the reset would still carry.
  const std::uint64_t outputRequest = w.outputTags.request;  // what a load in flight carries
  w.resetOutputTags();
  EXPECT_NE(w.outputTags.request, outputRequest) << "a late listing must no longer match";
  EXPECT_EQ(w.outputTags.request, 8u);
  EXPECT_FALSE(w.outputTags.visible);
  EXPECT_EQ(w.outputTags.path, "");
  EXPECT_FALSE(w.outputTags.preview);
  EXPECT_FALSE(w.outputTags.image.loading);
  EXPECT_GT(w.outputTags.list.generation, outputGeneration);

  // Aggregate order is key, request, loading, err, preview.
  w.sourceTags = sourceTagState{"s:f:/a", 3, true, "x", std::make_shared<TagPreview>()};
  w.fullTag.open = true;
  w.sourceImageKey = "s:f:/a";
  w.sourceImageRequest = 5;
  w.sourceImage.loading = true;
  w.tagsList.selection = "00100010";
  w.resetSourceTags();
  EXPECT_EQ(w.sourceTags.request, 4u);
  EXPECT_EQ(w.sourceTags.key, "");
  EXPECT_FALSE(w.sourceTags.loading);
  EXPECT_FALSE(w.sourceTags.preview);
  EXPECT_FALSE(w.fullTag.open);
  EXPECT_EQ(w.sourceImageKey, "");
  EXPECT_EQ(w.sourceImageRequest, 6u);
  EXPECT_FALSE(w.sourceImage.loading);
  EXPECT_EQ(w.tagsList.selection, "");
  // The fixture's tagsList started at generation 0, so one reset gives 1.
  EXPECT_EQ(w.tagsList.generation, 1u);

  w.preview = workspacePreview{};
  w.result = workspaceResult{};
  w.invalidate();
  EXPECT_FALSE(w.preview);
  EXPECT_FALSE(w.result);
  // invalidate resets the output tags again, so 8 becomes 9.
  EXPECT_EQ(w.outputTags.request, 9u);
  // Counted by the fixture's bound InvalidatePreview.
  EXPECT_EQ(f.invalidations, 1);

  w.singleViewer = w.singleViewerAllTags = w.singleImageOpen = true;
  w.singleViewerPath = "/a.dcm";
  w.page = workspacePage::preview;
  w.leaveSingleViewer();
  EXPECT_FALSE(w.singleViewer || w.singleViewerAllTags || w.singleImageOpen);
  EXPECT_EQ(w.singleViewerPath, "");
  // Leaving the single viewer moves from the preview page to the files page.
  EXPECT_EQ(w.page, workspacePage::files);

  w.query = "abc";
  w.selectPage(workspacePage::results);
  EXPECT_EQ(w.page, workspacePage::results);
  EXPECT_EQ(w.query, "");
}

TEST(Workspace, ClearResultsOnlyWhenItMay) {
  // Each case alone must stop clearResults; the loop then expects err, page, preview and the
  // invalidation count untouched.
  const std::pair<const char*, std::function<void(Workspace&)>> blocked[] = {
      {"no result", [](Workspace& w) { w.result.reset(); }},
      {"busy", [](Workspace& w) { w.busy = "正在写入并校验输出文件"; }},
      {"dialog", [](Workspace& w) { w.releaseNotesOpen = true; }},
      {"single edit", [](Workspace& w) { w.singleEdit.mode = singleEditMode::save; }},
  };
  for (const auto& [name, change] : blocked) {
    fixture f;
    f.w->result = workspaceResult{};
    f.w->preview = workspacePreview{};
    f.w->err = "e";
    f.w->page = workspacePage::results;
    change(*f.w);
    f.w->clearResults();
    EXPECT_EQ(f.w->err, "e") << name;
    EXPECT_EQ(f.w->page, workspacePage::results) << name;
    EXPECT_TRUE(f.w->preview) << name;
    EXPECT_EQ(f.invalidations, 0) << name;
  }
  // The allowed path: result dropped, err cleared, rules page shown, query emptied and the engine
  // told once.
  fixture f;
  f.w->result = workspaceResult{};
  f.w->err = "e";
  f.w->page = workspacePage::results;
  f.w->query = "q";
  f.w->clearResults();
  EXPECT_FALSE(f.w->result);
  EXPECT_EQ(f.w->err, "");
  EXPECT_EQ(f.w->page, workspacePage::rules);
  EXPECT_EQ(f.w->query, "");
  EXPECT_EQ(f.invalidations, 1);
}

TEST(Workspace, StartRunsOneJobAtATimeUnderItsLabel) {
  fixture f;
  Workspace& w = *f.w;
  int ran = 0, applied = 0;
  w.err = "old";
  // The apply function adds 1 only if busy is already empty when it runs, 100 otherwise, so the
  // order of clearing and applying shows in applied.
  w.start("正在验证并预览修改", [&]() -> jobAnswer {
    ++ran;
    return {[&](Workspace& ws) { applied += ws.busy.empty() ? 1 : 100; }, std::nullopt};
  });
  EXPECT_EQ(w.busy, "正在验证并预览修改");
  EXPECT_EQ(w.err, "");
  EXPECT_EQ(ran, 0) << "the job waits for its task";

  // Started while the first job is still queued and holding the busy label.
  w.start("正在写入并校验输出文件", [&]() -> jobAnswer {
    ++ran;
    return {};
  });
  EXPECT_EQ(w.busy, "正在验证并预览修改") << "the running job keeps its label";
  EXPECT_EQ(f.tasks->pending(), 1u) << "the second job is dropped, not queued";

  // Runs the job on its task, but its answer is only posted, not yet applied.
  f.tasks->runAll();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(w.busy, "正在验证并预览修改") << "busy until the posted step runs";
  f.window->posted.runAll();
  EXPECT_EQ(w.busy, "");
  EXPECT_EQ(applied, 1) << "applied after the label was cleared";
  // Nothing is left to run, so the job is not run a second time.
  f.finishJobs();
  EXPECT_EQ(ran, 1);

  // Both apply and error are set, so the error must win.
  w.start("x", [] { return jobAnswer{[](Workspace& ws) { ws.output = "never"; }, Error{"输出路径无效"}}; });
  f.finishJobs();
  EXPECT_EQ(w.err, "输出路径无效");
  EXPECT_EQ(w.output, "") << "an error wins over the apply function";

  // Neither field set, as for a cancelled folder panel.
  w.start("选择输出目录", [] { return jobAnswer{}; });
  f.finishJobs();
  EXPECT_EQ(w.busy, "");
  EXPECT_EQ(w.err, "") << "a cancelled job only clears the label";

  // start turns the thrown exception's what() into the error text.
  w.start("x", []() -> jobAnswer { throw std::runtime_error("boom"); });
  f.finishJobs();
  EXPECT_EQ(w.busy, "");
  EXPECT_EQ(w.err, "boom");
}

// A workspace with no window: start must neither queue a task nor set the busy label.
TEST(Workspace, StartWithoutWindowIsDropped) {
  auto tasks = std::make_shared<manualTaskRunner>();
  auto w = NewWorkspace({}, tasks);
  w->err = "kept";
  w->start("x", [] { return jobAnswer{}; });
  EXPECT_EQ(w->busy, "");
  EXPECT_EQ(w->err, "kept");
  EXPECT_EQ(tasks->pending(), 0u);
}

TEST(Workspace, TagInspectorReadsTheFileOnATaskAndAnswersOnTheUIThread) {
  dicomtest::tempFolder dir;
  // A minimal file holding a single patient name element.
  const std::string file = dir.write("a.dcm", dicomtest::fileBuilder().text(patientNameTag, "PN", "DOE^JANE").build());
  auto tasks = std::make_shared<manualTaskRunner>();
  // A real engine, so InspectFile is bound and both tag inspectors exist.
  auto w = NewWorkspace(tasks);
  ASSERT_TRUE(w->inspectSource && w->inspectOutput);

  std::vector<std::string> answers;
  // Flattens each answer into one string: the error text, or the listed tag numbers.
  auto record = [&](std::optional<TagPreview> listing, std::optional<Error> error) {
    if (error) {
      answers.push_back("error:" + error->message);
    } else if (listing) {
      std::string tags;
      for (const auto& row : listing->Rows) tags += row.Tag + " ";
      answers.push_back("rows:" + tags);
    }
  };
  // No window yet: answered synchronously with the not-ready message and nothing queued.
  w->inspectOutput(file, record);
  ASSERT_EQ(answers, std::vector<std::string>{"error:输出预览窗口尚未就绪"});
  EXPECT_EQ(tasks->pending(), 0u);

  auto window = std::make_shared<testWindow>();
  w->SetWindow(window);
  answers.clear();
  w->inspectSource(file, record);
  // A missing file goes through the error path of the same inspector.
  w->inspectOutput(dir.file("missing.dcm"), record);
  EXPECT_TRUE(answers.empty());
  tasks->runAll();
  EXPECT_TRUE(answers.empty()) << "answers wait for the UI thread";
  window->posted.runAll();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_NE(answers[0].find("00100010"), std::string::npos) << answers[0];
  // Only checks that some error text follows the prefix; its wording comes from the engine.
  EXPECT_TRUE(answers[1].starts_with("error:") && answers[1].size() > 6) << answers[1];
}

TEST(Workspace, ImageInspectorRendersOnATaskAndAnswersOnTheUIThread) {
  dicomtest::tempFolder dir;
  dicomtest::fileBuilder image;
  // greyImage sets up a 2 by 2 image, and the four bytes of pixel data give one byte per pixel.
  image.greyImage(2, 2, 8, 8)
      .add(dicomtest::explicitElement(dicomcore::pixelDataTag, "OB", std::string("\x00\x40\x80\xff", 4)));
  const std::string file = dir.write("a.dcm", image.build());
  // A file without pixel data, for the error answer.
  const std::string plain = dir.write("b.dcm", dicomtest::fileBuilder().text(patientNameTag, "PN", "A").build());
  auto tasks = std::make_shared<manualTaskRunner>();
  auto w = NewWorkspace(tasks);

  std::vector<std::pair<bitmap, std::string>> answers;
  auto record = [&](bitmap picture, std::optional<Error> error) {
    answers.emplace_back(std::move(picture), error ? error->message : "");
  };
  w->inspectImage(file, record);
  // Without a window the answer arrives at once, with no picture.
  ASSERT_EQ(answers.size(), 1u) << "no window: answered at once";
  EXPECT_EQ(answers[0].first, nullptr);
  EXPECT_EQ(answers[0].second, "图像预览窗口尚未就绪");
  EXPECT_EQ(tasks->pending(), 0u);

  auto window = std::make_shared<testWindow>();
  w->SetWindow(window);
  answers.clear();
  w->inspectImage(file, record);
  w->inspectImage(plain, record);
  tasks->runAll();
  EXPECT_TRUE(answers.empty()) << "answers wait for the UI thread";
  window->posted.runAll();
  ASSERT_EQ(answers.size(), 2u);
  ASSERT_NE(answers[0].first, nullptr) << answers[0].second;
  EXPECT_EQ(answers[0].second, "");
  EXPECT_EQ(answers[0].first->width(), 2);
  EXPECT_EQ(answers[0].first->height(), 2);
  // The test window returns the raster unchanged, so the pixel buffer can be checked: four pixels
  // times the channel count.
  const auto* raster = dynamic_cast<const rasterBitmap*>(answers[0].first.get());
  ASSERT_NE(raster, nullptr) << "the test window keeps the raster as it is";
  EXPECT_EQ(raster->raster().Pixels.size(), 4u * static_cast<std::size_t>(raster->raster().Channels));
  EXPECT_EQ(answers[1].first, nullptr);
  EXPECT_FALSE(answers[1].second.empty()) << "a file without pixels answers the engine's text";
}

TEST(Jobs, ThreadTasksPostBackToTheUIThread) {
  std::atomic<int> wakes = 0;
  // The callback counts wakes, one per post.
  queuedPoster poster([&] { ++wakes; });
  threadTaskRunner runner;
  const auto uiThread = std::this_thread::get_id();
  std::atomic<int> done = 0;
  int ranOnUI = 0;
  constexpr int count = 8;
  // Each task runs on its own thread and posts one step back.
  for (int i = 0; i < count; ++i) {
    runner.run([&] {
      poster.post([&] { ranOnUI += std::this_thread::get_id() == uiThread ? 1 : 0; });
      ++done;
    });
  }
  while (done.load() < count) std::this_thread::yield();
  // runPosted runs the queued steps on this thread and returns how many it ran.
  EXPECT_EQ(poster.runPosted(), static_cast<std::size_t>(count));
  EXPECT_EQ(ranOnUI, count);
  EXPECT_EQ(wakes.load(), count);
  // The queue is empty after one drain.
  EXPECT_EQ(poster.runPosted(), 0u);
}

TEST(Jobs, ManualRunnerRunsTasksInOrderIncludingNewOnes) {
  manualTaskRunner runner;
  std::string order;
  runner.run([&] {
    order += 'a';
    // A task queued while another runs goes to the back, after b.
    runner.run([&] { order += 'c'; });
  });
  runner.run([&] { order += 'b'; });
  // runNext runs exactly one task and reports whether there was one.
  EXPECT_TRUE(runner.runNext());
  EXPECT_EQ(order, "a");
  // runAll returns how many tasks it ran, including c, queued while a ran.
  EXPECT_EQ(runner.runAll(), 2u);
  EXPECT_EQ(order, "abc");
  // Nothing is left, so runNext reports false.
  EXPECT_FALSE(runner.runNext());
}

}  // namespace
}  // namespace selvane
