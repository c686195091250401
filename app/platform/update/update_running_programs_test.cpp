/*
 * Checks that runningExecutables reports a program only while it runs: a copy of sleep is placed
 * in a temporary versions folder, spawned for 30 seconds, looked for, then killed and reaped.
 */
#include "platform/update/update_running_programs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace selvane::update {
namespace {

namespace fs = std::filesystem;

bool listed(const fs::path& program) {
  const auto running = runningExecutables();
  // /proc gives resolved paths, so the program's path is made canonical before comparing.
  return std::find(running.begin(), running.end(), fs::canonical(program).string()) != running.end();
}

TEST(UpdateRunningPrograms, ListsAProgramWhileItRuns) {
  if (::access("/bin/sleep", X_OK) != 0) GTEST_SKIP() << "no sleep";
  QTemporaryDir temp;
  const fs::path program = fs::path(temp.path().toStdString()) / "versions/0.3.6-00000006/bin/selvane";
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  EXPECT_FALSE(listed(program));
  pid_t running = 0;
  std::string name = "sleep", seconds = "30";
  char* argv[] = {name.data(), seconds.data(), nullptr};
  ASSERT_EQ(::posix_spawn(&running, program.c_str(), nullptr, nullptr, argv, environ), 0);
  // The new process may not appear at once, so the lookup is retried for up to five seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return listed(program); }, 5000));
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  // waitpid above reaps the killed child, so its /proc entry is gone by this check.
  EXPECT_FALSE(listed(program));
}

}  // namespace
}  // namespace selvane::update
