#include "temporary_cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_seam.h"
#include "folder_walk.h"
#include "stale_temporaries.h"
#include "temp_file.h"
#include "temp_kinds.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

TEST(StaleTemporaries, OnlyOldUnlockedRegularFilesUnderTheEnginesNames) {
  seamScope scope([](fileStep step, const std::string&) { return step == fileStep::unnamed ? EOPNOTSUPP : 0; });
  tempFolder dir;
  auto folder = openFolder(dir.path()).value();
  for (const char* name : {".selvane-edit-1.partial", ".selvane-backup-2.partial", ".selvane-3.partial",
                           ".selvane-report-4.partial", "mine-5.partial", ".selvane-edit-x.partial", "target"}) {
    dir.write(name, "left behind");
    ageTemporary(dir.file(name));
  }
  dir.write(".selvane-edit-6.partial", "recent");
  ASSERT_EQ(::symlink("target", dir.file(".selvane-edit-7.partial").c_str()), 0);
  dir.mkdir(".selvane-edit-8.partial");
  ASSERT_EQ(::mkfifo(dir.file(".selvane-edit-9.partial").c_str(), 0600), 0);
  dir.write(".selvane-edit-10.partial", "locked by another program");
  const fileDescriptor other(::open(dir.file(".selvane-edit-10.partial").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
  auto live = tempFile::create(folder, ".selvane-edit-*.partial").value();
  ASSERT_EQ(live.write("a living writer's"), 0);
  for (const char* name :
       {".selvane-edit-7.partial", ".selvane-edit-8.partial", ".selvane-edit-9.partial", ".selvane-edit-10.partial"}) {
    ageTemporary(dir.file(name));
  }
  ageTemporary(dir.file(live.name()));

  EXPECT_EQ(removeStaleTemporaries(folder), 4);
  std::vector<std::string> kept = {".selvane-edit-10.partial",
                                   ".selvane-edit-6.partial",
                                   ".selvane-edit-7.partial",
                                   ".selvane-edit-8.partial",
                                   ".selvane-edit-9.partial",
                                   ".selvane-edit-x.partial",
                                   "mine-5.partial",
                                   "target",
                                   live.name()};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(namesIn(dir.path()), kept);
  EXPECT_EQ(readAll(dir.file("target")), "left behind");
}

// A file under our names that this engine cannot have left stays however old it is; beside it the
// one a killed run of this user left goes.
class StaleTemporariesOfOthers : public testing::TestWithParam<notLeftByUs> {};

TEST_P(StaleTemporariesOfOthers, StayWhileOursGo) {
  if (GetParam() == notLeftByUs::anotherUser && ::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  tempFolder dir;
  auto folder = openFolder(dir.path()).value();
  dir.write(".selvane-edit-1.partial", "left by a killed run");
  ageTemporary(dir.file(".selvane-edit-1.partial"));
  const auto planted = plantForeign(dir, ".selvane-2.partial", GetParam());
  EXPECT_EQ(removeStaleTemporaries(folder), 1);
  auto kept = planted.names;
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(namesIn(dir.path()), kept);
  EXPECT_EQ(readAll(dir.file(".selvane-2.partial")), "someone else's data");
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StaleTemporariesOfOthers,
                         testing::Values(notLeftByUs::anotherUser, notLeftByUs::secondLink, notLeftByUs::recent,
                                         notLeftByUs::locked),
                         [](const testing::TestParamInfo<notLeftByUs>& param) {
                           switch (param.param) {
                             case notLeftByUs::anotherUser: return "anotherUser";
                             case notLeftByUs::secondLink: return "secondLink";
                             case notLeftByUs::recent: return "recent";
                             case notLeftByUs::locked: return "locked";
                           }
                           return "unknown";
                         });

// A kill or a failed unlink between the link of a named temporary and its removal leaves the
// temporary as a second name of a committed file. A name that holds no data of its own goes; every
// name that may be the only way to some data stays, and a file under a name like the ones an
// in-place commit gives in its private folder is the user's like any other.
TEST(StaleTemporaries, SecondNamesGoOnlyWhereTheDataLivesOnInTheFolder) {
  tempFolder dir;
  dir.mkdir("sub");
  // A file written under one name and linked to a second.
  const auto twoNames = [&](const std::string& name, const std::string& bytes, const std::string& second) {
    dir.write(name, bytes);
    ASSERT_EQ(::link(dir.file(name).c_str(), dir.file(second).c_str()), 0) << second;
  };
  // Committed output, report and edited file, each with its temporary still naming it.
  twoNames("out.dcm", "output", ".selvane-1.partial");
  twoNames("selvane-report-2.json", "{}", ".selvane-report-2.partial");
  twoNames("a.dcm", "edited", ".selvane-edit-3.partial");
  // A user's file under a displaced name whose batch output or save was interrupted, and one
  // that merely has a second name like our temporaries: only the second names go.
  twoNames("selvane-displaced-4.dcm", "the user's output", ".selvane-4.partial");
  twoNames("selvane-displaced-301.dcm", "the user's file", ".selvane-edit-302.partial");
  dir.write("selvane-displaced-5.dcm", "their version");
  // A second link in another folder, or under a name that is not a committed one, is someone's.
  twoNames(".selvane-6.partial", "linked elsewhere", "sub/kept.dcm");
  twoNames(".selvane-7.partial", "linked under our prefix", ".selvane-7.partial.dcm");
  // A temporary whose only other name is a displaced one that is too recent to go.
  twoNames(".selvane-edit-8.partial", "a commit in progress", "selvane-displaced-8.dcm");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename() != "sub" && entry.path().filename().string().find("-8.") == std::string::npos) {
      ageTemporary(entry.path().string());
    }
  }

  auto folder = openFolder(dir.path()).value();
  EXPECT_EQ(removeStaleTemporaries(folder), 5);
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{".selvane-6.partial", ".selvane-7.partial", ".selvane-7.partial.dcm",
                                      ".selvane-edit-8.partial", "a.dcm", "out.dcm", "selvane-displaced-301.dcm",
                                      "selvane-displaced-4.dcm", "selvane-displaced-5.dcm", "selvane-displaced-8.dcm",
                                      "selvane-report-2.json", "sub"}));
  EXPECT_EQ(readAll(dir.file("selvane-displaced-4.dcm")), "the user's output");
  EXPECT_EQ(readAll(dir.file("selvane-displaced-301.dcm")), "the user's file");
  EXPECT_EQ(readAll(dir.file("out.dcm")), "output");
  EXPECT_EQ(readAll(dir.file("a.dcm")), "edited");
  EXPECT_EQ(readAll(dir.file("selvane-displaced-5.dcm")), "their version");
}

// A writer killed at any moment holds no lock any more: its temporary goes at the next clean-up,
// while it lives it stays however old it looks.
TEST(StaleTemporaries, AKilledWritersTemporaryGoesALivingOnesStays) {
  tempFolder dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setFaultHook([](fileStep step, const std::string&) { return step == fileStep::unnamed ? EOPNOTSUPP : 0; });
    auto folder = openFolder(dir.path());
    if (!folder) ::_exit(1);
    auto temp = tempFile::create(*folder, ".selvane-edit-*.partial");
    if (!temp || temp->write(std::string(1 << 20, 'x')) != 0) ::_exit(1);
    const std::string& name = temp->name();
    if (::write(ready[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char name[256] = {};
  ASSERT_GT(::read(ready[0], name, sizeof name - 1), 0);
  ::close(ready[0]);
  ageTemporary(dir.file(name));
  auto folder = openFolder(dir.path()).value();
  EXPECT_EQ(removeStaleTemporaries(folder), 0);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(removeStaleTemporaries(folder), 1);
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(StaleTemporaries, EngineTemporaryNames) {
  for (const char* ours : {".selvane-1.partial", ".selvane-18446744073709551615.partial", ".selvane-edit-42.partial",
                           ".selvane-report-7.partial", ".selvane-backup-9.partial"}) {
    EXPECT_TRUE(engineTemporary(ours)) << ours;
  }
  for (const char* theirs :
       {".selvane-.partial", ".selvane-edit-.partial", ".selvane-x1.partial", ".selvane-1.partial.dcm",
        "selvane-1.partial", "a.selvane-1.partial", ".selvane-other-1.partial", ".selvane-edit-report-1.partial",
        ".selvane-backups", "selvane-report-1.json", ".selvane-1-2.partial"}) {
    EXPECT_FALSE(engineTemporary(theirs)) << theirs;
  }
}

}  // namespace
}  // namespace dicomcore
