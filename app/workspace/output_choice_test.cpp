/*
 * Drives chooseOutput end to end with a manual task runner and a test window. Each test sets the
 * panel's answer, runs the background task and then the steps it posted. It then checks the output
 * directory, the preview, the error strip and the preference file written under a private
 * configuration folder.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test_window.h"
#include "workspace/output_preferences.h"
#include "workspace/workspace.h"

namespace selvane {
namespace {

namespace fs = std::filesystem;

class OutputChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep each test's configuration folder apart from every other
    // test's.
    config = fs::temp_directory_path() / ("selvane-choice-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(config);
    fs::create_directories(config);
    // Pointing XDG_CONFIG_HOME here makes rememberOutputDirectory write to
    // config/selvane/preferences.json.
    env = std::make_unique<testing::scopedEnv>("XDG_CONFIG_HOME", config.c_str());
    w = NewWorkspace({}, tasks);
    w->SetWindow(win);
    // Counts engine preview drops, so a test can tell whether picking a folder invalidated the
    // preview.
    w->engine.InvalidatePreview = [this] { ++dropped; };
    w->output = "/out/old";
    w->preview = workspacePreview{};
  }
  void TearDown() override { fs::remove_all(config); }

  void choose(Result<std::vector<std::string>> answer) {
    win->panelAnswer = std::move(answer);
    w->chooseOutput();
    EXPECT_EQ(w->busy, "选择输出目录");
    // Order matters: the task opens the panel and writes the preference, and busy is expected to
    // be empty only after the posted steps have changed the workspace.
    tasks->runAll();
    win->posted.runAll();
    EXPECT_TRUE(w->busy.empty());
  }

  fs::path config;
  std::unique_ptr<testing::scopedEnv> env;
  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<testing::testWindow> win = std::make_shared<testing::testWindow>();
  std::unique_ptr<Workspace> w;
  int dropped = 0;
};

TEST_F(OutputChoice, AsksForOneFolderWithTheOutputPanel) {
  choose(std::vector<std::string>{});
  ASSERT_EQ(win->asked.size(), 1u);
  const openPanelSettings& s = win->asked[0];
  EXPECT_EQ(s.title, "选择输出目录");
  EXPECT_EQ(s.buttonLabel, "保存到这里");
  EXPECT_EQ(s.message, "请使用源目录之外的独立目录。");
  EXPECT_TRUE(s.chooseFolders);
  EXPECT_FALSE(s.multipleSelection);
  EXPECT_TRUE(s.createFolders);
  EXPECT_FALSE(s.showHiddenFiles);
}

TEST_F(OutputChoice, ANewFolderIsRememberedAndDropsThePreview) {
  choose(std::vector<std::string>{"/out/新的", "/out/second"});
  EXPECT_EQ(w->output, "/out/新的");  // the first path
  EXPECT_FALSE(w->preview);
  EXPECT_EQ(dropped, 1);
  EXPECT_TRUE(w->err.empty());
  auto saved = readOutputPreferences((config / "selvane" / "preferences.json").string());
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, "/out/新的");
}

TEST_F(OutputChoice, TheSameFolderKeepsThePreviewButIsStillRemembered) {
  // Picking the current folder skips invalidate but still rewrites the preference file.
  choose(std::vector<std::string>{"/out/old"});
  EXPECT_TRUE(w->preview);
  EXPECT_EQ(dropped, 0);
  EXPECT_TRUE(fs::exists(config / "selvane" / "preferences.json"));
}

TEST_F(OutputChoice, CancelAndPanelFailureChangeNothingButTheStrip) {
  choose(std::vector<std::string>{});
  EXPECT_EQ(w->output, "/out/old");
  EXPECT_TRUE(w->err.empty());
  EXPECT_TRUE(w->preview);

  choose(std::unexpected(Error{"面板无法打开"}));
  EXPECT_EQ(w->output, "/out/old");
  EXPECT_EQ(w->err, "面板无法打开");
  EXPECT_TRUE(w->preview);
}

TEST_F(OutputChoice, AFolderThatCannotBeRememberedIsStillUsed) {
  // The configuration folder is a file: the preference cannot be written (also as root).
  std::ofstream(config / "selvane") << "x";
  choose(std::vector<std::string>{"/out/new"});
  EXPECT_EQ(w->output, "/out/new");
  EXPECT_EQ(w->err, "本次输出目录已选择，但未能记住设置；下次启动需重新选择。");
}

// With busy already set, chooseOutput is expected to start no task and to leave the other job's
// label in place.
TEST_F(OutputChoice, IsDroppedWhileAnotherJobRuns) {
  w->busy = "正在预览";
  w->chooseOutput();
  EXPECT_EQ(tasks->pending(), 0u);
  EXPECT_EQ(w->busy, "正在预览");
}

}  // namespace
}  // namespace selvane
