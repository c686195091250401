/*
 * Checks the single-file viewer functions on workspaces built in each test. The fixture places a
 * two-file scan in the viewer with singleViewerPath on the second file and binds the inspectors to
 * request recorders, so the first test can count what each prepareSingleViewer call asks for. The
 * guard and folder tests run tables of cases, each on a fresh Workspace, with every column checked
 * for each case. The large-image test passes through preview states with a null image before one
 * holding a 4 by 3 picture.
 */
#include "workspace/single_file_viewer.h"

#include <gtest/gtest.h>

#include "fake_inspectors.h"
#include "test_window.h"

namespace selvane {
namespace {

using testing::fileOf;
using testing::heldImageRequests;
using testing::heldTagRequests;

// A workspace in the viewer over two files, with inspectors that hold their requests.
struct viewerFixture {
  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::unique_ptr<Workspace> w = NewWorkspace(engineCalls{}, tasks);
  heldTagRequests tagRequests;
  heldImageRequests imageRequests;

  viewerFixture() {
    w->SetWindow(std::make_shared<testing::testWindow>());
    // Both inspectors go to the recorders, so each tag or image request made is kept and can be
    // counted and its path read.
    w->inspectSource = tagRequests.bind();
    w->inspectImage = imageRequests.bind();
    w->scan = workspaceScan{};
    w->scan->ScanID = "scan-1";
    w->scan->Files = {fileOf("f1", "IM0001.dcm"), fileOf("f2", "IM0002.dcm")};
    w->singleViewer = true;
    w->singleViewerPath = "/data/study/IM0002.dcm";
    // Starting on the rules page lets the test see leaving the viewer switch the page to files.
    w->page = workspacePage::rules;
  }
};

TEST(SingleFileViewerPage, LoadsTheShownFileOnceAndLeavesWhenThereIsNone) {
  viewerFixture f;
  const workspaceFile* shown = prepareSingleViewer(*f.w);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->ID, "f2");
  ASSERT_EQ(f.tagRequests.size(), 1u);
  EXPECT_EQ(f.tagRequests.held[0].path, "/data/study/IM0002.dcm");
  ASSERT_EQ(f.imageRequests.size(), 1u);
  prepareSingleViewer(*f.w);
  // The first call made one tag and one image request; the total must still be 2 after the second
  // call.
  EXPECT_EQ(f.tagRequests.size() + f.imageRequests.size(), 2u) << "a second frame asks nothing again";

  // A path that names no file of the scan shows the first file, and stays in the viewer.
  f.w->singleViewerPath = "/elsewhere/gone.dcm";
  ASSERT_NE(prepareSingleViewer(*f.w), nullptr);
  EXPECT_EQ(singleViewerFile(*f.w)->ID, "f1");
  EXPECT_TRUE(f.w->singleViewer);

  // No file at all: back to the batch files page, without a message.
  f.w->singleImageOpen = true;
  f.w->singleViewerAllTags = true;
  f.w->scan->Files.clear();
  EXPECT_EQ(prepareSingleViewer(*f.w), nullptr);
  EXPECT_FALSE(f.w->singleViewer);
  EXPECT_FALSE(f.w->singleViewerAllTags);
  EXPECT_FALSE(f.w->singleImageOpen);
  EXPECT_TRUE(f.w->singleViewerPath.empty());
  EXPECT_EQ(f.w->page, workspacePage::files);
  EXPECT_TRUE(f.w->err.empty());
}

TEST(SingleFileViewerPage, TheToggleSwitchesTheTextsKeepsTheSearchAndReturnsToTheTop) {
  Workspace w;
  w.singleViewer = true;
  w.tagQuery = "patient";
  w.tagsList.selection = "00100010";
  // Kept so each toggle can be checked to bump the list's generation by exactly one.
  const std::uint64_t generation = w.tagsList.generation;
  struct view {
    const char *title, *toggle, *placeholder;
  };
  const view common{"常用标签", "显示全部标签", "搜索常用标签的编号、关键词或值"};
  const view all{"全部标签", "仅显示常用标签", "搜索全部标签的编号、关键词或值"};
  const auto expectView = [&w](const view& v) {
    EXPECT_STREQ(singleViewerTagsTitle(w), v.title);
    EXPECT_STREQ(singleViewerToggleText(w), v.toggle);
    EXPECT_STREQ(singleViewerSearchPlaceholder(w), v.placeholder);
  };
  expectView(common);
  EXPECT_TRUE(singleViewerCommonView(w));

  toggleSingleViewerTags(w);
  expectView(all);
  EXPECT_FALSE(singleViewerCommonView(w));
  EXPECT_EQ(w.tagQuery, "patient");
  EXPECT_EQ(w.tagsList.generation, generation + 1);
  // Resetting the list also clears its selection, while the query above stays.
  EXPECT_TRUE(w.tagsList.selection.empty());

  toggleSingleViewerTags(w);
  expectView(common);
  EXPECT_EQ(w.tagQuery, "patient");
  EXPECT_EQ(w.tagsList.generation, generation + 2);
}

TEST(SingleFileViewerPage, Guards) {
  struct guardCase {
    const char* why;
    std::function<void(Workspace&)> set;
    bool leave, refreshShown, refresh, folder;
  };
  // Columns are leave, refreshShown, refresh and folder; an open edit blocks leaving and
  // refreshing but not the folder, since that guard reads only busy.
  const std::vector<guardCase> cases = {
      {"idle", [](Workspace&) {}, true, true, true, true},
      {"a job runs", [](Workspace& w) { w.busy = "正在扫描 DICOM 文件"; }, false, true, true, false},
      {"an edit is open", [](Workspace& w) { w.singleEdit.mode = singleEditMode::edit; }, false, true, false, true},
      {"the tags load", [](Workspace& w) { w.sourceTags.loading = true; }, true, true, false, true},
      {"the demonstration", [](Workspace& w) { w.demo = true; }, true, false, false, true},
  };
  for (const auto& c : cases) {
    Workspace w;
    w.singleViewer = true;
    c.set(w);
    EXPECT_EQ(canLeaveSingleViewer(w), c.leave) << c.why;
    EXPECT_EQ(singleViewerRefreshShown(w), c.refreshShown) << c.why;
    EXPECT_EQ(canRefreshSingleViewerTags(w), c.refresh) << c.why;
    EXPECT_EQ(canOpenSingleFileFolder(w), c.folder) << c.why;
  }
}

TEST(SingleFileViewerPage, OpeningTheFileFolder) {
  struct folderCase {
    const char* why;
    bool bound, busy;
    std::optional<Error> answer;
    std::vector<std::string> asked;
    std::string err;
  };
  // Only the refused case changes err, to the prefix plus the opener's text; without an opener or
  // while busy nothing is asked at all.
  const std::vector<folderCase> cases = {
      {"opened", true, false, std::nullopt, {"/data/study"}, "earlier"},
      {"refused",
       true,
       false,
       Error{"no handler for inode/directory"},
       {"/data/study"},
       "无法打开文件位置：no handler for inode/directory"},
      {"no opener", false, false, std::nullopt, {}, "earlier"},
      {"a job runs", true, true, std::nullopt, {}, "earlier"},
  };
  for (const auto& c : cases) {
    Workspace w;
    w.err = "earlier";
    if (c.busy) w.busy = "正在扫描 DICOM 文件";
    std::vector<std::string> asked;
    if (c.bound) {
      // Records each folder asked for and answers the case's error, or none.
      w.openOutputPath = [&asked, answer = c.answer](const std::string& folder) {
        asked.push_back(folder);
        return answer;
      };
    }
    workspaceFile file = fileOf("f1", "IM0001.dcm");
    // A doubled slash and a '.' segment check that the folder asked for is the cleaned
    // /data/study.
    file.Path = "/data//study/./IM0001.dcm";
    openSingleFileFolder(w, file);
    EXPECT_EQ(asked, c.asked) << c.why;
    EXPECT_EQ(w.err, c.err) << c.why;
  }
}

TEST(SingleFileViewerPage, TheLargeImageNeedsABitmap) {
  Workspace w;
  w.singleViewer = true;
  // Three states whose image is null, the second carrying an error text that labels any failure.
  for (const auto& state :
       {imagePreviewState{nullptr, true, ""}, imagePreviewState{nullptr, false, "解码失败"}, imagePreviewState{}}) {
    w.sourceImage = state;
    EXPECT_FALSE(canOpenLargeImage(w)) << state.err;
    openLargeImage(w);
    EXPECT_FALSE(w.singleImageOpen) << state.err;
    w.singleImageOpen = true;  // set by other means, the dialog still stays away
    EXPECT_FALSE(largeImageShown(w)) << state.err;
    w.singleImageOpen = false;
  }
  w.sourceImage = imagePreviewState{testing::pictureOf(4, 3), false, ""};
  ASSERT_TRUE(canOpenLargeImage(w));
  openLargeImage(w);
  EXPECT_TRUE(w.singleImageOpen);
  EXPECT_TRUE(largeImageShown(w));
  w.resetSourceTags();  // a reload drops the bitmap under the open dialog
  EXPECT_FALSE(largeImageShown(w));
}

}  // namespace
}  // namespace selvane
