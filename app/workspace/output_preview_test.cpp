/*
 * Tests the output preview against a workspace whose inspectors do not answer by themselves: each
 * request is stored with its callback, and the test decides when answers arrive and in what order.
 * The cases cover which result files count as outputs and their combo labels, and loading on first
 * show. They also cover dropping answers that go stale after a new choice, a reload, cleared
 * results or `invalidate`, and read failures and the missing-window case. The last groups are the
 * tag filter and indent, and opening the output folder, using real temporary files where disk
 * state matters.
 */
#include "workspace/output_preview.h"

#include <gtest/gtest.h>

#include "test_files.h"
#include "test_window.h"

namespace selvane {
namespace {

using testing::testWindow;

using tagDone = std::function<void(std::optional<TagPreview>, std::optional<Error>)>;
using imageDone = std::function<void(bitmap, std::optional<Error>)>;

// A workspace with an execution result of three outputs and inspectors that hold their answers.
struct outputFixture {
  // With a `manualTaskRunner` no background task runs until a test runs it; the inspectors set
  // below replace the workspace's own readers.
  std::unique_ptr<Workspace> w = NewWorkspace(engineCalls{}, std::make_shared<manualTaskRunner>());
  // Each tag request as its path and callback; a test answers a request by calling its callback,
  // in whatever order the case needs.
  std::vector<std::pair<std::string, tagDone>> tagAsks;
  std::vector<std::pair<std::string, imageDone>> imageAsks;
  // Every path passed to `openOutputPath`, in call order; each call returns `openAnswer`, where
  // `nullopt` is the success case.
  std::vector<std::string> opened;
  std::optional<Error> openAnswer;

  outputFixture() {
    workspaceResult r;
    r.OutputDir = "/out";
    r.Succeeded = 3;
    // The second output has an empty relative path, so its combo label falls back to the base name
    // of its output path, "b.dcm".
    r.Files = {{"f1", "s1/a.dcm", "/out/s1/a.dcm"}, {"f2", "", "/out/b.dcm"}, {"f3", "s2/c.dcm", "/out/s2/c.dcm"}};
    w->result = r;
    w->inspectOutput = [this](std::string path, tagDone done) {
      tagAsks.emplace_back(std::move(path), std::move(done));
    };
    w->inspectImage = [this](std::string path, imageDone done) {
      imageAsks.emplace_back(std::move(path), std::move(done));
    };
    w->openOutputPath = [this](const std::string& path) {
      opened.push_back(path);
      return openAnswer;
    };
  }
};

// Builds a listing whose rows differ only in their tag field, all at depth 0; the tests use it to
// tell answers apart by path and row count.
TagPreview listing(std::string path, std::vector<std::string> tags) {
  TagPreview p;
  p.Path = std::move(path);
  for (auto& t : tags) p.Rows.push_back(TagValue{"", std::move(t), "K", "LO", "v", 0, false});
  return p;
}

TEST(OutputPreview, OutputFilesAndTheirLabels) {
  outputFixture f;
  const auto files = outputFiles(*f.w);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(outputFileChoice(0, *files[0]), "1 · s1/a.dcm");
  EXPECT_EQ(outputFileChoice(1, *files[1]), "2 · b.dcm") << "the base name without a relative path";
  EXPECT_EQ(outputFileChoice(2, *files[2]), "3 · s2/c.dcm");

  // Each change leaves no usable output; a path of only spaces counts as having no output path, as
  // the expectations show.
  const std::pair<const char*, std::function<void(Workspace&)>> none[] = {
      {"no result", [](Workspace& w) { w.result.reset(); }},
      {"nothing succeeded", [](Workspace& w) { w.result->Succeeded = 0; }},
      {"blank paths",
       [](Workspace& w) {
         for (auto& file : w.result->Files) file.OutputPath = "  ";
       }},
      {"demonstration", [](Workspace& w) { w.demo = true; }},
  };
  // A fresh fixture per case keeps one case's change from leaking into the next.
  for (const auto& [name, change] : none) {
    outputFixture g;
    change(*g.w);
    EXPECT_TRUE(outputFiles(*g.w).empty()) << name;
    EXPECT_FALSE(canInspectOutput(*g.w)) << name;
    showOutputTags(*g.w);
    EXPECT_FALSE(g.w->outputTags.visible) << name;
    EXPECT_TRUE(g.tagAsks.empty()) << name;
    openResultDirectory(*g.w);
    EXPECT_TRUE(g.opened.empty()) << name;
  }
}

TEST(OutputPreview, ShowLoadsTheFirstFileOnceAndKeepsTheChoice) {
  outputFixture f;
  Workspace& w = *f.w;
  showOutputTags(w);
  EXPECT_TRUE(w.outputTags.visible);
  EXPECT_EQ(w.outputTags.choice, "1 · s1/a.dcm");
  EXPECT_TRUE(w.outputTags.loading);
  EXPECT_TRUE(w.outputTags.image.loading);
  ASSERT_EQ(f.tagAsks.size(), 1u);
  ASSERT_EQ(f.imageAsks.size(), 1u);
  EXPECT_EQ(f.tagAsks[0].first, "/out/s1/a.dcm");
  EXPECT_EQ(f.imageAsks[0].first, "/out/s1/a.dcm");
  // Answering both the listing and the image request is what ends the loading state.
  f.tagAsks[0].second(listing("/out/s1/a.dcm", {"00100010"}), std::nullopt);
  const bitmap raster = std::make_shared<const rasterBitmap>(PreviewRaster{2, 2, 1, {0, 1, 2, 3}});
  f.imageAsks[0].second(raster, std::nullopt);
  EXPECT_FALSE(w.outputTags.loading);
  ASSERT_TRUE(w.outputTags.preview);
  EXPECT_EQ(w.outputTags.image.image, raster);

  hideOutputTags(w);
  EXPECT_FALSE(w.outputTags.visible);
  // Choosing while hidden issues the second request itself; showing again issues none, because the
  // first-time load has already happened.
  chooseOutputFile(w, "3 · s2/c.dcm");
  showOutputTags(w);
  EXPECT_EQ(f.tagAsks.size(), 2u) << "shown again, the file chosen stays";
  EXPECT_EQ(w.outputTags.path, "/out/s2/c.dcm");
  EXPECT_EQ(w.outputTags.choice, "3 · s2/c.dcm");

  // A path outside the result's outputs is ignored: no request is made and the shown path stays.
  loadOutputTags(w, "/elsewhere/x.dcm");
  EXPECT_EQ(f.tagAsks.size(), 2u) << "only the result's outputs are read";
  EXPECT_EQ(w.outputTags.path, "/out/s2/c.dcm");
}

TEST(OutputPreview, LateAnswersAreDropped) {
  outputFixture f;
  Workspace& w = *f.w;
  showOutputTags(w);
  chooseOutputFile(w, "2 · b.dcm");  // while the first is still loading
  ASSERT_EQ(f.tagAsks.size(), 2u);
  // Answers come back out of order: the current request's listing first, then the stale listing
  // and a stale image error, neither of which may replace what is shown.
  f.tagAsks[1].second(listing("/out/b.dcm", {"00080060"}), std::nullopt);
  f.tagAsks[0].second(listing("/out/s1/a.dcm", {"00100010"}), std::nullopt);
  f.imageAsks[0].second({}, Error{"late"});
  ASSERT_TRUE(w.outputTags.preview);
  EXPECT_EQ(w.outputTags.preview->Path, "/out/b.dcm");
  EXPECT_TRUE(w.outputTags.image.loading) << "the box waits for the second image";
  EXPECT_EQ(w.outputTags.image.err, "");

  // A reload, then the result cleared: the answers still on their way change nothing.
  reloadOutputTags(w);
  ASSERT_EQ(f.tagAsks.size(), 3u);
  // Clearing the results makes every request still on its way stale and hides the page.
  w.clearResults();
  f.tagAsks[2].second(listing("/out/b.dcm", {}), std::nullopt);
  f.imageAsks[2].second({}, Error{"late"});
  EXPECT_FALSE(w.outputTags.preview);
  EXPECT_FALSE(w.outputTags.visible);
  EXPECT_EQ(w.outputTags.image.err, "");

  // A new preview started while the page is open hides it and drops its answers the same way.
  outputFixture g;
  showOutputTags(*g.w);
  g.w->invalidate();
  g.tagAsks[0].second(listing("/out/s1/a.dcm", {"00100010"}), std::nullopt);
  EXPECT_FALSE(g.w->outputTags.visible);
  EXPECT_FALSE(g.w->outputTags.preview);
}

TEST(OutputPreview, ReadFailuresAndNoWindow) {
  outputFixture f;
  Workspace& w = *f.w;
  showOutputTags(w);
  // A read error is shown behind the fixed "无法读取输出文件：" prefix and ends loading, but keeps the
  // chosen file.
  f.tagAsks[0].second(std::nullopt, Error{"不是 DICOM 文件"});
  EXPECT_EQ(w.outputTags.err, "无法读取输出文件：不是 DICOM 文件");
  EXPECT_FALSE(w.outputTags.loading);
  EXPECT_TRUE(canReloadOutputTags(w)) << "a failed read keeps 重新读取";
  EXPECT_EQ(w.outputTags.choice, "1 · s1/a.dcm");

  reloadOutputTags(w);
  EXPECT_FALSE(canReloadOutputTags(w)) << "not while loading";
  EXPECT_EQ(w.outputTags.err, "") << "cleared by the new load";
  // An answer with neither a listing nor an error is reported as a file with no previewable tags.
  f.tagAsks[1].second(std::nullopt, std::nullopt);
  EXPECT_EQ(w.outputTags.err, "输出文件没有可预览的 Tag。");

  // The workspace's own inspectors without a window answer at once.
  engineCalls readers;
  readers.InspectFile = [](const std::string&) { return Result<TagPreview>(TagPreview{}); };
  readers.PreviewImageFile = [](const std::string&) { return Result<PreviewRaster>(PreviewRaster{}); };
  // These readers would succeed, yet without a window the tag read and the image read each fail
  // with their own not-ready message.
  auto bare = NewWorkspace(readers);
  bare->result = w.result;
  showOutputTags(*bare);
  EXPECT_EQ(bare->outputTags.err, "无法读取输出文件：输出预览窗口尚未就绪");
  EXPECT_EQ(bare->outputTags.image.err, "图像预览窗口尚未就绪");
  EXPECT_FALSE(bare->outputTags.loading);

  // With no image operation the box stays empty.
  outputFixture g;
  // Without an image inspector no image request is made, so the image box neither waits nor shows
  // an error.
  g.w->inspectImage = nullptr;
  showOutputTags(*g.w);
  EXPECT_FALSE(g.w->outputTags.image.loading);
  EXPECT_EQ(g.w->outputTags.image.err, "");
}

TEST(OutputPreview, ReadsTheFileOnDiskAfterItWasDeleted) {
  dicomtest::tempFolder dir;
  auto tasks = std::make_shared<manualTaskRunner>();
  auto window = std::make_shared<testWindow>();
  engineCalls calls;
  calls.InspectFile = [](const std::string& path) -> Result<TagPreview> {
    // The check runs at each call, so deleting the file between two loads changes the second
    // answer.
    if (::access(path.c_str(), F_OK) != 0) return std::unexpected(Error{"open " + path + ": no such file"});
    return listing(path, {"00100010", "00080060"});
  };
  auto w = NewWorkspace(calls, tasks);
  w->SetWindow(window);
  const std::string out = dir.write("out/a.dcm", "x");
  w->result = workspaceResult{};
  w->result->Succeeded = 1;
  w->result->Files = {{"f", "a.dcm", out}};
  showOutputTags(*w);
  // The read runs on the task runner and its answer is posted to the window; both queues must run
  // before the preview changes.
  tasks->runAll();
  window->posted.runAll();
  ASSERT_TRUE(w->outputTags.preview);
  EXPECT_EQ(w->outputTags.preview->Rows.size(), 2u);
  // Reloading reads the disk again instead of reusing the earlier listing; a failed read also
  // clears the preview that was shown.
  std::filesystem::remove(out);
  reloadOutputTags(*w);
  tasks->runAll();
  window->posted.runAll();
  EXPECT_EQ(w->outputTags.err, "无法读取输出文件：open " + out + ": no such file");
  EXPECT_FALSE(w->outputTags.preview);
}

TEST(OutputPreview, TagFilter) {
  TagPreview p;
  p.Rows = {{"", "00100010", "PatientName", "PN", "DOE^JOHN", 0, false},
            {"", "00100020", "PatientID", "LO", "", 0, false},
            {"00081115[0].0020000E", "0020000E", "SeriesInstanceUID", "UI", "1.2.3", 1, false},
            {"", "00080060", "Modality", "CS", "CT", 0, false}};
  // "(0010, 0010)" finds the tag despite its punctuation, "0010" finds both patient rows,
  // "patientname pn" needs both words in one row, "00081115[0]" matches the nested row's path, and
  // " ct " is trimmed.
  const std::pair<const char*, std::vector<std::size_t>> cases[] = {
      {"", {0, 1, 2, 3}},      {"(0010, 0010)", {0}}, {"0010,0020", {1}}, {"0010", {0, 1}},
      {"patientname pn", {0}}, {"00081115[0]", {2}},  {" ct ", {3}},      {"nothing like it", {}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(visibleOutputTags(p, query), expected) << query;
  EXPECT_EQ(outputTagsFooter(0, 4), "0 / 4 个 Tag · 从输出文件读取 · 二进制值以摘要显示");
  EXPECT_EQ(tagDepthIndent(0), 0);
  EXPECT_EQ(tagDepthIndent(3), 30);
  // The indent stops growing at depth 8, so depth 10 gives 8 × 10 = 80.
  EXPECT_EQ(tagDepthIndent(10), 80);
}

TEST(OutputPreview, OpenResultDirectory) {
  dicomtest::tempFolder dir;
  const std::string folder = dir.mkdir("out");
  const std::string file = dir.write("file.dcm", "x");
  struct testCase {
    const char* name;
    std::string outputDir;
    std::optional<Error> opener;
    std::string err;
    bool opened;
  };
  const testCase cases[] = {
      {"folder", folder, std::nullopt, "", true},
      {"not a folder", file, std::nullopt, "无法打开输出目录：保存位置已不是目录", false},
      {"missing", dir.file("gone"), std::nullopt,
       "无法打开输出目录：stat " + dir.file("gone") + ": No such file or directory", false},
      {"opener fails", folder, Error{"no file manager"}, "无法打开输出目录：no file manager", true},
  };
  for (const auto& c : cases) {
    outputFixture f;
    // The "earlier" error is replaced, so the successful case must clear it to "".
    f.w->err = "earlier";
    f.w->result->OutputDir = c.outputDir;
    f.openAnswer = c.opener;
    openResultDirectory(*f.w);
    EXPECT_EQ(f.w->err, c.err) << c.name;
    EXPECT_EQ(f.opened.size(), c.opened ? 1u : 0u) << c.name;
  }
  outputFixture f;
  f.w->result->OutputDir = folder;
  // A busy label marks a running job; while it is set the folder is not opened.
  f.w->busy = "正在导入";
  EXPECT_FALSE(canOpenResultDirectory(*f.w));
  openResultDirectory(*f.w);
  EXPECT_TRUE(f.opened.empty()) << "not while a job runs";
}

}  // namespace
}  // namespace selvane
