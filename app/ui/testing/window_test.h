// The real workspace and engine behind a shown main window, with the background tasks and the
// posted answers run when the test says; settle() runs them all as the window would. First frames
// become the toolkit's images, as in the application.
#pragma once

#include <memory>

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "find_child.h"
#include "test_window.h"
#include "toolkit_images.h"
#include "ui/window/main_window.h"
#include "ui/window/page_area.h"

namespace selvane::ui {

class windowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = NewWorkspace(tasks);
    w->SetWindow(std::make_shared<selvane::testing::toolkitImages>(win));
  }
  // Called by the test's SetUp once the workspace is bound as it wants.
  void openWindow() {
    window = std::make_unique<MainWindow>(*w);
    window->resize(1440, 920);
    window->show();
  }
  // Runs every task and posted answer, syncing after each round as the window would.
  void settle() {
    for (int round = 0; round < 10; ++round) {
      window->sync();
      if (!tasks->pending() && !win->posted.pending()) break;
      tasks->runAll();
      win->posted.runAll();
    }
    // The page's enter transition moves the page: wait for its end, not for a time that a busy
    // machine can overrun; then the syncs asked for meanwhile.
    QCoreApplication::processEvents();
    const PageArea* pages = selvane::testing::child<PageArea>(window.get(), "pageArea");
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pages->animating(); }, 10000));
    QCoreApplication::processEvents();
    window->sync();
  }

  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<selvane::testing::testWindow> win = std::make_shared<selvane::testing::testWindow>();
  std::unique_ptr<Workspace> w;
  std::unique_ptr<MainWindow> window;
};

}  // namespace selvane::ui
