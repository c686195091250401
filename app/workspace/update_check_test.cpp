/*
 * Drives checkForUpdate through a manual task runner and a test window, so each background task
 * and each posted step runs only when the test calls runAll.
 */
#include "workspace/update_check.h"

#include <gtest/gtest.h>

#include "test_window.h"

namespace selvane {
namespace {

TEST(UpdateCheck, OneCheckAtATimeWithinTheDeadlineAndAFailureKeepsTheEarlierOutcome) {
  auto tasks = std::make_shared<manualTaskRunner>();
  auto win = std::make_shared<testing::testWindow>();
  auto w = NewWorkspace({}, tasks);
  Result<updateFinding> answer = updateFinding{true, "0.4.0"};
  int checks = 0;
  std::chrono::milliseconds deadline{};
  const updateChecker check = [&](std::chrono::milliseconds given) -> Result<updateFinding> {
    ++checks;
    deadline = given;
    return answer;
  };

  // Without a window the call returns before setting updateChecking, so nothing is queued.
  checkForUpdate(*w, check);  // no window yet
  EXPECT_EQ(tasks->pending(), 0u);

  w->SetWindow(win);
  checkForUpdate(*w, check);
  // Dropped because updateChecking is already set, which keeps checks at 1.
  checkForUpdate(*w, check);  // a second notification meanwhile
  EXPECT_TRUE(w->updateChecking);
  tasks->runAll();
  win->posted.runAll();
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(deadline, updateCheckDeadline);
  EXPECT_EQ(deadline, std::chrono::seconds(8));
  EXPECT_FALSE(w->updateChecking);
  EXPECT_TRUE(w->updateAvailable);
  EXPECT_EQ(w->updateVersion, "0.4.0");

  // The failed answer returns early in the posted step, so the earlier offer and version stay.
  answer = std::unexpected(Error{"timeout"});
  checkForUpdate(*w, check);
  tasks->runAll();
  win->posted.runAll();
  EXPECT_FALSE(w->updateChecking);
  EXPECT_TRUE(w->updateAvailable);
  EXPECT_EQ(w->updateVersion, "0.4.0");

  // No longer offered: the version goes with the offer.
  answer = updateFinding{false, "0.4.0"};
  // Runs because the previous checks finished, and the version is emptied because available is
  // false.
  checkForUpdate(*w, check);
  tasks->runAll();
  win->posted.runAll();
  EXPECT_FALSE(w->updateAvailable);
  EXPECT_EQ(w->updateVersion, "");
  EXPECT_EQ(checks, 3);
}

}  // namespace
}  // namespace selvane
