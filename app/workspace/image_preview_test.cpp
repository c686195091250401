/*
 * Tests how the inspector shows a file's image. The fixture swaps the workspace's tag and image
 * inspectors for held requests, so each test chooses when answers arrive and in what order. Its
 * show step runs ensureSourceTags and then loadFileImage, and checks that only the answer to the
 * newest request reaches sourceImage. Further tests cover the counter reset, the cases that send
 * no request at all, the message shown with no window, the setResult and imageBoxText helpers, and
 * the box height clamp. The last test drives the engine-backed inspector through a manual task
 * runner and a test window's posted queue.
 */
#include "workspace/image_preview.h"

#include <gtest/gtest.h>

#include "fake_inspectors.h"
#include "test_window.h"
#include "workspace/source_preview.h"

namespace selvane {
namespace {

using testing::fileOf;
using testing::heldImageRequests;
using testing::heldTagRequests;
using testing::pictureOf;

// A workspace with empty engine calls whose two inspectors are held requests, so no decode happens
// until a test answers one; the scan holds files a and b.
struct imageFixture {
  std::unique_ptr<Workspace> w = NewWorkspace(engineCalls{}, std::make_shared<manualTaskRunner>());
  heldTagRequests tagRequests;
  heldImageRequests imageRequests;
  workspaceFile a = fileOf("f1", "a.dcm"), b = fileOf("f2", "b.dcm");

  imageFixture() {
    // Binding replaces the inspectors, so every request lands in the held lists and is counted by
    // size().
    w->inspectSource = tagRequests.bind();
    w->inspectImage = imageRequests.bind();
    // A scan must be present for a request to go out; the no-request cases below remove it.
    w->scan = workspaceScan{};
    w->scan->ScanID = "scan-1";
    w->scan->Files = {a, b};
  }
  // What the inspector does whenever it shows a file.
  void show(const workspaceFile& f) {
    // Tags come first because the image key ends with sourceTags.request, as the first test
    // asserts, so the image load sees the tag request that is current.
    ensureSourceTags(*w, f);
    loadFileImage(*w, f);
  }
};

// Showing a twice sends one request because the key is unchanged. When b's answer lands before a's
// late one, b's picture stays, because an answer for a superseded key is ignored.
TEST(FileImage, TheSameKeyAsksOnceAndOnlyTheLatestSelectionIsShown) {
  imageFixture f;
  f.show(f.a);
  f.show(f.a);
  ASSERT_EQ(f.imageRequests.size(), 1u);
  EXPECT_EQ(f.imageRequests.held[0].path, "/data/study/a.dcm");
  // The key joins the scan ID, the file ID, the path and the tag request counter with colons.
  EXPECT_EQ(f.w->sourceImageKey, "scan-1:f1:/data/study/a.dcm:" + std::to_string(f.w->sourceTags.request));
  EXPECT_TRUE(f.w->sourceImage.loading);

  f.show(f.b);
  ASSERT_EQ(f.imageRequests.size(), 2u);
  const auto second = pictureOf(3, 2);
  f.imageRequests.answer(1, second, std::nullopt);
  f.imageRequests.answer(0, pictureOf(9, 9), std::nullopt);  // a's decode finishes last
  EXPECT_FALSE(f.w->sourceImage.loading);
  EXPECT_EQ(f.w->sourceImage.image, second);
}

// A refresh moves the tag request on, which changes the image key, so exactly one more tag request
// and one more image request go out however many frames show the file.
TEST(FileImage, ARefreshAsksOnceMoreForTagsAndImage) {
  imageFixture f;
  f.show(f.a);
  // Both first requests are answered, so nothing is loading when the refresh starts.
  f.tagRequests.answer(0, testing::listingOf(f.a.Path, {"00100010"}), std::nullopt);
  f.imageRequests.answer(0, pictureOf(2, 2), std::nullopt);
  ASSERT_EQ(f.tagRequests.size(), 1u);
  ASSERT_EQ(f.imageRequests.size(), 1u);

  loadSourceTags(*f.w, f.a);  // the refresh button
  for (int frame = 0; frame < 3; ++frame) f.show(f.a);
  EXPECT_EQ(f.tagRequests.size(), 2u);
  EXPECT_EQ(f.imageRequests.size(), 2u);
  EXPECT_TRUE(f.w->sourceImage.loading);
  EXPECT_EQ(f.w->sourceImage.image, nullptr) << "a new request resets the box";
}

// resetSourceTags raises sourceImageRequest, so the second show asks again for the same file. The
// answer carrying the old counter changes nothing, and only the newer answer's error is taken.
TEST(FileImage, AResetBetweenTwoRequestsDropsTheFirstAnswer) {
  imageFixture f;
  f.show(f.a);
  const std::uint64_t first = f.w->sourceImageRequest;
  f.w->resetSourceTags();  // a close or an import
  EXPECT_GT(f.w->sourceImageRequest, first) << "counters keep rising";
  f.show(f.a);
  ASSERT_EQ(f.imageRequests.size(), 2u);
  f.imageRequests.answer(0, pictureOf(5, 5), std::nullopt);
  EXPECT_TRUE(f.w->sourceImage.loading);
  EXPECT_EQ(f.w->sourceImage.image, nullptr);
  f.imageRequests.answer(1, nullptr, Error{"快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"});
  EXPECT_FALSE(f.w->sourceImage.loading);
  EXPECT_EQ(f.w->sourceImage.err, "快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签");
}

TEST(FileImage, NoRequestInTheDemonstrationWithoutScanOrWithoutInspector) {
  // Each case sets up one state that must send nothing; the lambda adds the case of a workspace
  // with no image inspector.
  for (const auto& c : testing::noRequestCases([](Workspace& w) { w.inspectImage = nullptr; })) {
    imageFixture f;
    c.set(*f.w);
    f.show(f.a);
    EXPECT_EQ(f.imageRequests.size(), 0u) << c.why;
    EXPECT_EQ(f.w->sourceImageKey, "") << c.why;
    EXPECT_FALSE(f.w->sourceImage.loading) << c.why;
  }
}

// No SetWindow call is made, so loadFileImage completes at once with an error and never leaves the
// box loading.
TEST(FileImage, WithoutAWindowTheBoxShowsTheInspectorsOwnMessage) {
  engineCalls calls;
  calls.PreviewImageFile = [](const std::string&) -> Result<PreviewRaster> { return PreviewRaster{}; };
  auto w = NewWorkspace(calls, std::make_shared<manualTaskRunner>());
  w->scan = workspaceScan{};
  w->scan->ScanID = "s";
  loadFileImage(*w, fileOf("f", "a.dcm"));
  EXPECT_FALSE(w->sourceImage.loading);
  EXPECT_EQ(w->sourceImage.err, "图像预览窗口尚未就绪");
  EXPECT_EQ(imageBoxText(w->sourceImage), "图像预览窗口尚未就绪");
}

// An error always drops the bitmap, even one that was passed in. A null bitmap with no error
// clears err, and the box then shows its no-preview text.
TEST(ImageState, SetResultAndTheBoxText) {
  const auto picture = pictureOf(1, 1);
  imagePreviewState s{nullptr, true, {}};
  EXPECT_EQ(imageBoxText(s), "正在加载图像…");
  setResult(s, picture, std::nullopt);
  EXPECT_FALSE(s.loading);
  EXPECT_EQ(s.image, picture);
  setResult(s, picture, Error{"坏"});
  EXPECT_EQ(s.image, nullptr) << "an error drops the bitmap";
  EXPECT_EQ(imageBoxText(s), "坏");
  setResult(s, nullptr, std::nullopt);
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(imageBoxText(s), "当前文件没有图像预览；仍可查看 Tag");
}

TEST(ImageState, TheInspectorBoxHeightIsClamped) {
  // The cases fit content minus 772 held between 60 and 148: 833 gives 61, 900 gives 128, 760 and
  // 832 stay at 60, and 920 and 1000 stop at 148.
  const struct { int content, box; } cases[] = {{760, 60}, {832, 60}, {833, 61}, {900, 128}, {920, 148}, {1000, 148}};
  for (const auto& c : cases) EXPECT_EQ(inspectorImageHeight(c.content), c.box) << c.content;
}

// The real inspector: renders on a task, skips a queued decode that a later one supersedes, and
// still answers every completion exactly once on the UI thread.
TEST(ImageInspector, ABurstOfSelectionsDecodesOnlyTheLatestQueuedFile) {
  // Records each path the engine really decodes, in the order the tasks run.
  std::vector<std::string> rendered;
  engineCalls calls;
  calls.PreviewImageFile = [&rendered](const std::string& path) -> Result<PreviewRaster> {
    rendered.push_back(path);
    // bad.dcm fails, so the last selection ends with an error; every other path gives a 4 by 2
    // raster of 8 pixels.
    if (path.ends_with("bad.dcm")) return std::unexpected(Error{"无法解码"});
    PreviewRaster r;
    r.Width = 4;
    r.Height = 2;
    r.Pixels.assign(8, 1);
    return r;
  };
  auto tasks = std::make_shared<manualTaskRunner>();
  auto w = NewWorkspace(calls, tasks);
  auto window = std::make_shared<testing::testWindow>();
  w->SetWindow(window);
  w->scan = workspaceScan{};
  w->scan->ScanID = "scan-1";

  std::vector<std::string> plainAnswers;
  // A direct request that bypasses loadFileImage, queued ahead of the burst; it must still be
  // decoded.
  w->inspectImage("/other/plain.dcm", [&](const bitmap& b, const std::optional<Error>& e) {
    plainAnswers.push_back(b ? std::to_string(b->width()) : e ? e->message : "none");
  });
  // Four selections are queued before any task runs; fileOf takes each name as both the ID and the
  // file name.
  for (const char* name : {"1.dcm", "2.dcm", "3.dcm", "bad.dcm"}) loadFileImage(*w, fileOf(name, name));
  // Records the counter after the burst, to check that completions leave it alone.
  const std::uint64_t requests = w->sourceImageRequest;
  tasks->runAll();
  EXPECT_EQ(rendered, (std::vector<std::string>{"/other/plain.dcm", "/data/study/bad.dcm"}))
      << "the three superseded selections are never decoded";
  // One plain request and four selections make five posts: the superseded ones are still answered,
  // just never decoded.
  EXPECT_EQ(window->posted.pending(), 5u) << "every completion runs once";
  window->posted.runAll();
  EXPECT_EQ(plainAnswers, std::vector<std::string>{"4"}) << "a plain request is decoded as it comes";
  EXPECT_EQ(w->sourceImageRequest, requests);
  EXPECT_EQ(w->sourceImage.err, "无法解码");
  EXPECT_FALSE(w->sourceImage.loading);

  // A new selection after the queue emptied is decoded again.
  loadFileImage(*w, fileOf("4.dcm", "4.dcm"));
  tasks->runAll();
  window->posted.runAll();
  ASSERT_NE(w->sourceImage.image, nullptr) << "the channel drains again after it emptied";
  EXPECT_EQ(w->sourceImage.image->width(), 4);
  EXPECT_EQ(w->sourceImage.image->height(), 2);
}

}  // namespace
}  // namespace selvane
