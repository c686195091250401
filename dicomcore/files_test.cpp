#include "files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "engine.h"
#include "fault_seam.h"
#include "stale_temporaries.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Paths, CleanAbsolute) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here(cwd);
  struct row {
    std::string in, out;
  } rows[] = {
      {"/", "/"},
      {"/a/./b/../c//", "/a/c"},
      {"/../..", "/"},
      {"//a//b/", "/a/b"},
      {std::string("/a/\xff\xfe"), std::string("/a/\xff\xfe")},  // bytes stay bytes
      {"x/y/..", here == "/" ? "/x" : here + "/x"},
  };
  for (const auto& r : rows) EXPECT_EQ(cleanAbsolute(r.in).value(), r.out) << r.in;
  for (const std::string& bad : {std::string(), std::string("/a\0b", 4)}) {
    EXPECT_EQ(cleanAbsolute(bad).error(), EINVAL);
    EXPECT_FALSE(usablePath(bad));
  }
  EXPECT_EQ(parentFolder("/a/b"), "/a");
  EXPECT_EQ(parentFolder("/a"), "/");
  EXPECT_EQ(joinPath("/", "a"), "/a");
  EXPECT_EQ(joinPath("/x", "a/b"), "/x/a/b");
  EXPECT_EQ(baseName("/x/y.dcm"), "y.dcm");
}

TEST(Folders, MadeOneByOneAt0700AndNeverThroughALink) {
  seamScope scope(nullptr);
  tempFolder dir;
  std::vector<std::string> made;
  auto folder = makeFolders(dir.file("a/b/c"), &made);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(made, (std::vector<std::string>{dir.file("a"), dir.file("a/b"), dir.file("a/b/c")}));
  for (const auto& m : made) EXPECT_EQ(modeOf(m), 0700u) << m;
  made.clear();
  ASSERT_TRUE(makeFolders(dir.file("a/b"), &made).has_value());
  EXPECT_TRUE(made.empty());  // existing folders are used as they are
  EXPECT_EQ(::fsync(folder->get()), 0);

  // A link anywhere on the way is refused, whether it points at a folder or not.
  dir.mkdir("elsewhere");
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("link").c_str()), 0);
  EXPECT_FALSE(makeFolders(dir.file("link/new")).has_value());
  EXPECT_FALSE(openFolder(dir.file("link")).has_value());
  EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere/new")));
  dir.write("plain", "x");
  EXPECT_EQ(makeFolders(dir.file("plain/sub")).error(), ENOTDIR);
  EXPECT_EQ(openFolder(dir.file("missing")).error(), ENOENT);
  EXPECT_EQ(syncFolder(dir.file("a/b/c")), 0);
}

// The two kinds of temporary: unnamed (O_TMPFILE), and named where the file system refuses that.
struct kindScope {
  bool unnamed;
  seamScope scope;
  explicit kindScope(bool unnamedKind, faultHook more = nullptr)
      : unnamed(unnamedKind), scope([this, more = std::move(more)](fileStep step, const std::string& name) {
          if (step == fileStep::unnamed && !unnamed) return EOPNOTSUPP;
          return more ? more(step, name) : 0;
        }) {}
};

TEST(TempFiles, NothingVisibleUntilTheCommitAndNothingLeftWithout) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    kindScope kind(unnamed);
    tempFolder dir;
    auto folder = openFolder(dir.path()).value();
    {
      auto temp = tempFile::create(folder, ".selvane-*.partial").value();
      EXPECT_EQ(temp.unnamed(), unnamed);
      const std::string name = temp.name();
      EXPECT_TRUE(engineTemporary(name)) << name;
      if (unnamed) {
        EXPECT_TRUE(namesIn(dir.path()).empty());
      } else {
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
        EXPECT_EQ(modeOf(dir.file(name)), 0600u);
      }
      EXPECT_EQ(temp.write("payload"), 0);
    }  // abandoned without commit
    EXPECT_TRUE(namesIn(dir.path()).empty());

    {
      auto temp = tempFile::create(folder, ".selvane-*.partial").value();
      const std::string bytes(100000, 'z');
      ASSERT_EQ(temp.write(bytes), 0);
      ASSERT_EQ(temp.sync(), 0);
      ASSERT_EQ(temp.close(), 0);
      std::string back = "old contents of a reused buffer";
      ASSERT_EQ(temp.readBack(bytes.size(), back), 0);
      EXPECT_EQ(back, bytes);
      EXPECT_EQ(temp.readBack(bytes.size() - 1, back), EFBIG);
      ASSERT_EQ(temp.commit("out.dcm"), 0);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.dcm"});
    EXPECT_EQ(readAll(dir.file("out.dcm")), std::string(100000, 'z'));
    EXPECT_EQ(modeOf(dir.file("out.dcm")), 0600u);

    // The commit never replaces: not a file, not a folder, not even a dangling link.
    dir.mkdir("folder");
    ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
    for (const char* taken : {"out.dcm", "folder", "dangling"}) {
      auto temp = tempFile::create(folder, ".selvane-*.partial").value();
      ASSERT_EQ(temp.write("other"), 0);
      ASSERT_EQ(temp.close(), 0);
      EXPECT_EQ(temp.commit(taken), EEXIST) << taken;
    }
    EXPECT_EQ(readAll(dir.file("out.dcm")), std::string(100000, 'z'));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling", "folder", "out.dcm"}));
  }

  // A pattern without "*" is one name only; a second create fails instead of looping.
  seamScope scope(nullptr);
  tempFolder dir;
  auto folder = openFolder(dir.path()).value();
  auto once = createExclusive(folder, "fixed.json");
  ASSERT_TRUE(once.has_value());
  EXPECT_EQ(createExclusive(folder, "fixed.json").error(), EEXIST);
}

TEST(TempFiles, InjectedFailuresLeaveNothingBehind) {
  const struct {
    fileStep step;
    int err;
  } rows[] = {{fileStep::create, EACCES},
              {fileStep::write, ENOSPC},
              {fileStep::sync, EIO},
              {fileStep::close, EIO},
              {fileStep::link, EEXIST}};
  for (const bool unnamed : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed " : "named ") + std::to_string(static_cast<int>(r.step)));
      tempFolder dir;
      kindScope kind(unnamed, [&](fileStep s, const std::string&) { return s == r.step ? r.err : 0; });
      auto folder = openFolder(dir.path()).value();
      int got = 0;
      {
        auto temp = tempFile::create(folder, ".selvane-*.partial");
        if (!temp) {
          got = temp.error();
        } else {
          // The first step that fails stops the rest.
          got = temp->write("abc");
          if (got == 0) got = temp->sync();
          if (got == 0) got = temp->close();
          if (got == 0) got = temp->commit("final");
        }
      }
      EXPECT_EQ(got, r.err);
      EXPECT_TRUE(namesIn(dir.path()).empty());
    }
  }
  // Only "not supported here" makes an unnamed file a named one; a refusal stays a refusal.
  for (const int err : {EOPNOTSUPP, EISDIR, EINVAL, EROFS, EACCES}) {
    tempFolder dir;
    seamScope scope([err](fileStep s, const std::string&) { return s == fileStep::unnamed ? err : 0; });
    auto folder = openFolder(dir.path()).value();
    const auto temp = tempFile::create(folder, ".selvane-*.partial");
    const bool fallback = err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
    EXPECT_EQ(temp.has_value(), fallback) << err;
    if (temp) {
      EXPECT_FALSE(temp->unnamed());
    } else {
      EXPECT_EQ(temp.error(), err);
    }
  }
  tempFolder dir;
  seamScope scope([](fileStep s, const std::string&) { return s == fileStep::makeFolder ? EROFS : 0; });
  EXPECT_EQ(makeFolders(dir.file("x/y")).error(), EROFS);
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// FAT and exFAT have neither unnamed files nor hard links (EPERM): the named temporary is renamed,
// still never replacing, and the guard must not remove a name that is no longer its own.
TEST(TempFiles, CommitWithoutHardLinksRenamesWithoutReplacing) {
  kindScope kind(false, [](fileStep s, const std::string&) { return s == fileStep::link ? EPERM : 0; });
  tempFolder dir;
  auto folder = openFolder(dir.path()).value();
  dir.write("taken", "old");
  for (const char* finalName : {"new", "taken"}) {
    auto temp = tempFile::create(folder, ".selvane-*.partial").value();
    ASSERT_EQ(temp.write(finalName), 0);
    ASSERT_EQ(temp.close(), 0);
    EXPECT_EQ(temp.commit(finalName), std::string(finalName) == "new" ? 0 : EEXIST);
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"new", "taken"}));
  EXPECT_EQ(readAll(dir.file("new")), "new");
  EXPECT_EQ(readAll(dir.file("taken")), "old");
}

TEST(TempFiles, ReplaceTakesTheNamesPlaceAndLeavesNothingElse) {
  for (const bool unnamed : {true, false}) {
    for (const bool exchange : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + (exchange ? "exchange" : "no exchange"));
      kindScope kind(unnamed, [&](fileStep step, const std::string&) {
        return step == fileStep::exchange && !exchange ? EINVAL : 0;
      });
      tempFolder dir;
      auto folder = openFolder(dir.path()).value();
      dir.write("a.dcm", "old");
      ASSERT_EQ(::chmod(dir.file("a.dcm").c_str(), 0644), 0);
      struct stat before {};
      ASSERT_EQ(::stat(dir.file("a.dcm").c_str(), &before), 0);
      {
        auto temp = tempFile::create(folder, ".selvane-edit-*.partial").value();
        ASSERT_EQ(temp.write("new"), 0);
        ASSERT_EQ(temp.close(), 0);
        ASSERT_EQ(temp.setMode(0644), 0);  // after the close, as a save gives the old bits
        ASSERT_EQ(temp.replace("a.dcm", before).outcome, replaceOutcome::kind::replaced);
      }
      EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.dcm"});
      EXPECT_EQ(readAll(dir.file("a.dcm")), "new");
      EXPECT_EQ(modeOf(dir.file("a.dcm")), 0644u);
      struct stat after {};
      ASSERT_EQ(::stat(dir.file("a.dcm").c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino);
    }
  }
}

// Another program saves the file after it was checked: by a copy renamed over it, or by writing
// into it (also keeping its size), before the last look at the name or between that look and the
// exchange. Its version stays and nothing is replaced, whether the file system can exchange or not.
TEST(TempFiles, ReplaceNeverTakesTheNameFromAnotherWritersFile) {
  enum class writer { renamesOver, writesInto, writesIntoSameSize };
  for (const bool unnamed : {true, false}) {
    for (const bool exchange : {true, false}) {
      for (const auto how : {writer::renamesOver, writer::writesInto, writer::writesIntoSameSize}) {
        for (const bool lastMoment : {false, true}) {
          SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + (exchange ? "exchange, " : "no exchange, ") +
                       (how == writer::renamesOver  ? "renamed over, "
                        : how == writer::writesInto ? "written into, "
                                                    : "written into at its size, ") +
                       (lastMoment ? "at the exchange" : "before the last look"));
          tempFolder dir;
          dir.write("a.dcm", "old");
          struct stat before {};
          ASSERT_EQ(::stat(dir.file("a.dcm").c_str(), &before), 0);
          const auto act = [&] {
            if (how == writer::renamesOver) {
              std::filesystem::rename(dir.write("copy", "theirs"), dir.file("a.dcm"));
            } else if (how == writer::writesInto) {
              dir.write("a.dcm", "theirs");
            } else {
              // Past the clock's tick, so that the write moves the modification time.
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
              dir.write("a.dcm", "OLD");
            }
          };
          if (!lastMoment) act();
          kindScope kind(unnamed, [&](fileStep step, const std::string&) {
            if (step != fileStep::exchange) return 0;
            if (lastMoment) act();
            return exchange ? 0 : EINVAL;
          });
          auto folder = openFolder(dir.path()).value();
          {
            auto temp = tempFile::create(folder, ".selvane-edit-*.partial").value();
            ASSERT_EQ(temp.write("new"), 0);
            ASSERT_EQ(temp.close(), 0);
            EXPECT_EQ(temp.replace("a.dcm", before).outcome, replaceOutcome::kind::refused);
          }
          EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.dcm"});
          EXPECT_EQ(readAll(dir.file("a.dcm")), how == writer::writesIntoSameSize ? "OLD" : "theirs");
        }
      }
    }
  }
}

// An exchange that fails for another reason than a file system without it replaces nothing.
TEST(TempFiles, AFailingExchangeReplacesNothing) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    kindScope kind(unnamed, [](fileStep step, const std::string&) { return step == fileStep::exchange ? EIO : 0; });
    tempFolder dir;
    dir.write("a.dcm", "old");
    struct stat before {};
    ASSERT_EQ(::stat(dir.file("a.dcm").c_str(), &before), 0);
    auto folder = openFolder(dir.path()).value();
    {
      auto temp = tempFile::create(folder, ".selvane-edit-*.partial").value();
      ASSERT_EQ(temp.write("new"), 0);
      ASSERT_EQ(temp.close(), 0);
      const auto replaced = temp.replace("a.dcm", before);
      EXPECT_EQ(replaced.outcome, replaceOutcome::kind::failed);
      EXPECT_EQ(replaced.err, EIO);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.dcm"});
    EXPECT_EQ(readAll(dir.file("a.dcm")), "old");
  }
}

// What came out of the exchange that is not proven the checked file (another program's copy, or
// the checked one when the look at it failed) goes back; where putting it back fails too, the name
// keeps the new file and the other one keeps a name of its own, which no clean-up removes.
TEST(TempFiles, WhatCameOutOfTheExchangeIsPutBackOrKeptUnderItsOwnName) {
  using result = replaceOutcome::kind;
  const struct {
    const char* name;
    bool theirs;  // another program renames its copy over the file at the exchange
    int look;     // the look at what came out fails with this
    int back;     // putting it back fails with this
    result outcome;
    int err;
    const char* inPlace;    // the file's bytes afterwards
    const char* displaced;  // the kept file's bytes, or nothing
  } rows[] = {
      {"theirs put back", true, 0, 0, result::refused, 0, "theirs", nullptr},
      {"theirs stranded", true, 0, EIO, result::stranded, EIO, "new", "theirs"},
      {"failing look, put back", false, EIO, 0, result::failed, EIO, "old", nullptr},
      {"failing look, stranded", false, EIO, ENOSPC, result::stranded, ENOSPC, "new", "old"},
  };
  for (const bool unnamed : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + r.name);
      tempFolder dir;
      dir.write("a.dcm", "old");
      struct stat before {};
      ASSERT_EQ(::stat(dir.file("a.dcm").c_str(), &before), 0);
      kindScope kind(unnamed, [&](fileStep step, const std::string&) {
        if (step == fileStep::exchange && r.theirs)
          std::filesystem::rename(dir.write("copy", "theirs"), dir.file("a.dcm"));
        if (step == fileStep::exchanged) return r.look;
        if (step == fileStep::swapBack) return r.back;
        return 0;
      });
      auto folder = openFolder(dir.path()).value();
      replaceOutcome replaced;
      {
        auto temp = tempFile::create(folder, ".selvane-edit-*.partial").value();
        ASSERT_EQ(temp.write("new"), 0);
        ASSERT_EQ(temp.close(), 0);
        replaced = temp.replace("a.dcm", before);
      }
      EXPECT_EQ(replaced.outcome, r.outcome);
      EXPECT_EQ(replaced.err, r.err);
      EXPECT_EQ(readAll(dir.file("a.dcm")), r.inPlace);
      std::vector<std::string> expected{"a.dcm"};
      if (r.displaced) {
        EXPECT_TRUE(displacedName(replaced.displaced)) << replaced.displaced;
        EXPECT_EQ(readAll(dir.file(replaced.displaced)), r.displaced);
        expected.push_back(replaced.displaced);
      } else {
        EXPECT_EQ(replaced.displaced, "");
      }
      EXPECT_EQ(namesIn(dir.path()), expected);
      // However old it grows, the next clean-up keeps it.
      for (const auto& name : expected) ageTemporary(dir.file(name));
      EXPECT_EQ(removeStaleTemporaries(folder), 0);
      EXPECT_EQ(namesIn(dir.path()), expected);
    }
  }
}

TEST(TempFiles, DisplacedNames) {
  for (const char* ours : {"selvane-displaced-1.dcm", "selvane-displaced-18446744073709551615.dcm"}) {
    EXPECT_TRUE(displacedName(ours)) << ours;
    EXPECT_FALSE(engineTemporary(ours)) << ours;
  }
  for (const char* theirs : {"selvane-displaced-.dcm", "selvane-displaced-1.dcm.bak", ".selvane-displaced-1.dcm",
                             "selvane-displaced-x.dcm", "a-selvane-displaced-1.dcm"}) {
    EXPECT_FALSE(displacedName(theirs)) << theirs;
  }
}

// Aged as a temporary a killed writer left behind long ago (also a link itself, not its target).
void age(const std::string& path) {
  const auto then = std::chrono::system_clock::now() - std::chrono::minutes(staleTemporaryMinutes + 1);
  const struct timespec times[2] = {{std::chrono::system_clock::to_time_t(then), 0},
                                    {std::chrono::system_clock::to_time_t(then), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(StaleTemporaries, OnlyOldUnlockedRegularFilesUnderTheEnginesNames) {
  seamScope scope([](fileStep step, const std::string&) { return step == fileStep::unnamed ? EOPNOTSUPP : 0; });
  tempFolder dir;
  auto folder = openFolder(dir.path()).value();
  for (const char* name : {".selvane-edit-1.partial", ".selvane-backup-2.partial", ".selvane-3.partial",
                           ".selvane-report-4.partial", "mine-5.partial", ".selvane-edit-x.partial", "target"}) {
    dir.write(name, "left behind");
    age(dir.file(name));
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
    age(dir.file(name));
  }
  age(dir.file(live.name()));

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
// temporary as a second name of a committed file; a kill around an in-place exchange leaves our new
// file or the displaced one under a displaced name. A name that holds no data of its own goes;
// every name that may be the only way to some data stays.
TEST(StaleTemporaries, SecondNamesGoOnlyWhereTheDataLivesOnInTheFolder) {
  tempFolder dir;
  dir.mkdir("sub");
  const auto link = [&](const std::string& from, const std::string& to) {
    ASSERT_EQ(::link(dir.file(from).c_str(), dir.file(to).c_str()), 0) << to;
  };
  // Committed output, report and edited file, each with its temporary still naming it.
  dir.write("out.dcm", "output");
  link("out.dcm", ".selvane-1.partial");
  dir.write("selvane-report-2.json", "{}");
  link("selvane-report-2.json", ".selvane-report-2.partial");
  dir.write("a.dcm", "edited");
  link("a.dcm", ".selvane-edit-3.partial");
  // Killed after linking the new file to its displaced name, before the exchange: both are ours.
  dir.write(".selvane-edit-4.partial", "edit that never landed");
  link(".selvane-edit-4.partial", "selvane-displaced-4.dcm");
  // Killed after the exchange: the displaced file is someone's version.
  dir.write("selvane-displaced-5.dcm", "their version");
  // A second link in another folder, or under a name that is not a committed one, is someone's.
  dir.write(".selvane-6.partial", "linked elsewhere");
  link(".selvane-6.partial", "sub/kept.dcm");
  dir.write(".selvane-7.partial", "linked under our prefix");
  link(".selvane-7.partial", ".selvane-7.partial.dcm");
  // A temporary whose only other name is a displaced one that is too recent to go.
  dir.write(".selvane-edit-8.partial", "a commit in progress");
  link(".selvane-edit-8.partial", "selvane-displaced-8.dcm");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename() != "sub" && entry.path().filename().string().find("-8.") == std::string::npos) {
      ageTemporary(entry.path().string());
    }
  }

  auto folder = openFolder(dir.path()).value();
  EXPECT_EQ(removeStaleTemporaries(folder), 5);
  EXPECT_EQ(namesIn(dir.path()),
            (std::vector<std::string>{".selvane-6.partial", ".selvane-7.partial", ".selvane-7.partial.dcm",
                                      ".selvane-edit-8.partial", "a.dcm", "out.dcm", "selvane-displaced-5.dcm",
                                      "selvane-displaced-8.dcm", "selvane-report-2.json", "sub"}));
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
  age(dir.file(name));
  auto folder = openFolder(dir.path()).value();
  EXPECT_EQ(removeStaleTemporaries(folder), 0);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(removeStaleTemporaries(folder), 1);
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(ReadBack, HashOfAWholeFileAndAFailingRead) {
  tempFolder dir;
  const std::string bytes(200000, 'h');
  dir.write("f", bytes);
  const fileDescriptor file(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
  {
    seamScope scope(nullptr);
    EXPECT_EQ(hashWhole(file.get(), "f").value(), hashBytes(bytes));
    EXPECT_EQ(hashWhole(file.get(), "f").value(), hashBytes(bytes));  // from the start again
  }
  seamScope scope(
      [](fileStep step, const std::string& name) { return step == fileStep::read && name == "f" ? EIO : 0; });
  EXPECT_EQ(hashWhole(file.get(), "f").error(), EIO);
  std::string buffer;
  EXPECT_EQ(readWhole(file.get(), bytes.size(), buffer, "f"), EIO);
}

TEST(TempFiles, EngineTemporaryNames) {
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

TEST(ReadBack, RegularFilesOnlyWithinTheLimit) {
  seamScope scope(nullptr);
  tempFolder dir;
  auto folder = openFolder(dir.path()).value();
  dir.write("f", "12345");
  EXPECT_EQ(readFileAt(folder, "f", 5).value(), "12345");
  EXPECT_EQ(readFileAt(folder, "f", 4).error(), EFBIG);
  ASSERT_EQ(::symlink(dir.file("f").c_str(), dir.file("l").c_str()), 0);
  EXPECT_EQ(readFileAt(folder, "l", 100).error(), ELOOP);
  ASSERT_EQ(::mkfifo(dir.file("p").c_str(), 0600), 0);
  EXPECT_EQ(readFileAt(folder, "p", 100).error(), EINVAL);  // at once, never waiting for a writer
  EXPECT_EQ(readFileAt(folder, "missing", 100).error(), ENOENT);
  // A buffer handed in again is filled anew, whatever it held.
  std::string buffer(1000, 'x');
  EXPECT_EQ(readFileAt(folder, "f", 5, buffer), 0);
  EXPECT_EQ(buffer, "12345");
  dir.write("empty", "");
  EXPECT_EQ(readFileAt(folder, "empty", 5, buffer), 0);
  EXPECT_EQ(buffer, "");
}

}  // namespace
}  // namespace dicomcore
