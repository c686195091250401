#include "in_place_exchange.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fault_seam.h"
#include "folder_walk.h"
#include "stale_temporaries.h"
#include "temp_kinds.h"
#include "temporary_cleanup.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

// "a.dcm" holding "old" with permission 0644 as a save checked it, in a folder of its own, and the
// aside folder where what comes out of an exchange is kept.
struct exchangeFolders {
  tempFolder dir;
  tempFolder asideDir;
  fileDescriptor folder = openFolder(dir.path()).value();
  fileDescriptor aside = openFolder(asideDir.path()).value();
  struct stat before {};
  exchangeFolders() {
    dir.write("a.dcm", "old");
    EXPECT_EQ(::chmod(dir.file("a.dcm").c_str(), 0644), 0);
    EXPECT_EQ(::stat(dir.file("a.dcm").c_str(), &before), 0);
  }
};

TEST(InPlaceExchange, ReplaceTakesTheNamesPlaceAndLeavesNothingElse) {
  for (const bool unnamed : {true, false}) {
    for (const bool exchange : {true, false}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + (exchange ? "exchange" : "no exchange"));
      kindScope kind(unnamed, [&](fileStep step, const std::string&) {
        return step == fileStep::exchange && !exchange ? EINVAL : 0;
      });
      exchangeFolders f;
      {
        auto temp = tempFile::create(f.folder, ".selvane-edit-*.partial").value();
        ASSERT_EQ(temp.write("new"), 0);
        ASSERT_EQ(temp.close(), 0);
        ASSERT_EQ(temp.setMode(0644), 0);  // after the close, as a save gives the old bits
        ASSERT_EQ(replaceInPlace(temp, "a.dcm", f.before, f.aside).outcome, replaceOutcome::kind::replaced);
      }
      EXPECT_EQ(namesIn(f.dir.path()), std::vector<std::string>{"a.dcm"});
      EXPECT_TRUE(namesIn(f.asideDir.path()).empty());
      EXPECT_EQ(readAll(f.dir.file("a.dcm")), "new");
      EXPECT_EQ(modeOf(f.dir.file("a.dcm")), 0644u);
      struct stat after {};
      ASSERT_EQ(::stat(f.dir.file("a.dcm").c_str(), &after), 0);
      EXPECT_NE(after.st_ino, f.before.st_ino);
    }
  }
}

// Another program saves the file after it was checked: by a copy renamed over it, or by writing
// into it (also keeping its size), before the last look at the name or between that look and the
// exchange. Its version stays and nothing is replaced, whether the file system can exchange or not.
TEST(InPlaceExchange, ReplaceNeverTakesTheNameFromAnotherWritersFile) {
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
          exchangeFolders f;
          const auto act = [&] {
            if (how == writer::renamesOver) {
              std::filesystem::rename(f.dir.write("copy", "theirs"), f.dir.file("a.dcm"));
            } else if (how == writer::writesInto) {
              f.dir.write("a.dcm", "theirs");
            } else {
              // Past the clock's tick, so that the write moves the modification time.
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
              f.dir.write("a.dcm", "OLD");
            }
          };
          if (!lastMoment) act();
          kindScope kind(unnamed, [&](fileStep step, const std::string&) {
            if (step != fileStep::exchange) return 0;
            if (lastMoment) act();
            return exchange ? 0 : EINVAL;
          });
          {
            auto temp = tempFile::create(f.folder, ".selvane-edit-*.partial").value();
            ASSERT_EQ(temp.write("new"), 0);
            ASSERT_EQ(temp.close(), 0);
            EXPECT_EQ(replaceInPlace(temp, "a.dcm", f.before, f.aside).outcome, replaceOutcome::kind::refused);
          }
          EXPECT_EQ(namesIn(f.dir.path()), std::vector<std::string>{"a.dcm"});
          EXPECT_TRUE(namesIn(f.asideDir.path()).empty());
          EXPECT_EQ(readAll(f.dir.file("a.dcm")), how == writer::writesIntoSameSize ? "OLD" : "theirs");
        }
      }
    }
  }
}

// An exchange that fails for another reason than a file system without it replaces nothing.
TEST(InPlaceExchange, AFailingExchangeReplacesNothing) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    kindScope kind(unnamed, [](fileStep step, const std::string&) { return step == fileStep::exchange ? EIO : 0; });
    exchangeFolders f;
    {
      auto temp = tempFile::create(f.folder, ".selvane-edit-*.partial").value();
      ASSERT_EQ(temp.write("new"), 0);
      ASSERT_EQ(temp.close(), 0);
      const auto replaced = replaceInPlace(temp, "a.dcm", f.before, f.aside);
      EXPECT_EQ(replaced.outcome, replaceOutcome::kind::failed);
      EXPECT_EQ(replaced.err, EIO);
    }
    EXPECT_EQ(namesIn(f.dir.path()), std::vector<std::string>{"a.dcm"});
    EXPECT_TRUE(namesIn(f.asideDir.path()).empty());
    EXPECT_EQ(readAll(f.dir.file("a.dcm")), "old");
  }
}

// What came out of the exchange that is not proven the checked file (another program's copy, or
// the checked one when the look at it failed) goes back; where putting it back fails too, the name
// keeps the new file and the other one keeps a name of its own in the aside folder, which no
// clean-up removes. The checked file that came out goes, and where that fails it is named.
TEST(InPlaceExchange, WhatCameOutOfTheExchangeIsPutBackOrKeptUnderItsOwnName) {
  using result = replaceOutcome::kind;
  const struct {
    const char* name;
    bool theirs;  // another program renames its copy over the file at the exchange
    int look;     // the look at what came out fails with this
    int remove;   // the removal of the checked file that came out fails with this
    int back;     // putting it back fails with this
    result outcome;
    int err;
    const char* inPlace;    // the file's bytes afterwards
    const char* displaced;  // the kept file's bytes, or nothing
  } rows[] = {
      {"theirs put back", true, 0, 0, 0, result::refused, 0, "theirs", nullptr},
      {"theirs stranded", true, 0, 0, EIO, result::stranded, EIO, "new", "theirs"},
      {"failing look, put back", false, EIO, 0, 0, result::failed, EIO, "old", nullptr},
      {"failing look, stranded", false, EIO, 0, ENOSPC, result::stranded, ENOSPC, "new", "old"},
      {"the original's removal fails", false, 0, EIO, 0, result::replaced, EIO, "new", "old"},
  };
  for (const bool unnamed : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + r.name);
      exchangeFolders f;
      kindScope kind(unnamed, [&](fileStep step, const std::string& name) {
        if (step == fileStep::exchange && r.theirs)
          std::filesystem::rename(f.dir.write("copy", "theirs"), f.dir.file("a.dcm"));
        if (step == fileStep::exchanged) return r.look;
        if (step == fileStep::unlink && displacedName(name)) return r.remove;
        if (step == fileStep::swapBack) return r.back;
        return 0;
      });
      replaceOutcome replaced;
      {
        auto temp = tempFile::create(f.folder, ".selvane-edit-*.partial").value();
        ASSERT_EQ(temp.write("new"), 0);
        ASSERT_EQ(temp.close(), 0);
        replaced = replaceInPlace(temp, "a.dcm", f.before, f.aside);
      }
      EXPECT_EQ(replaced.outcome, r.outcome);
      EXPECT_EQ(replaced.err, r.err);
      EXPECT_EQ(readAll(f.dir.file("a.dcm")), r.inPlace);
      EXPECT_EQ(namesIn(f.dir.path()), std::vector<std::string>{"a.dcm"});
      std::vector<std::string> aSide;
      if (r.displaced) {
        EXPECT_TRUE(displacedName(replaced.displaced)) << replaced.displaced;
        EXPECT_EQ(readAll(f.asideDir.file(replaced.displaced)), r.displaced);
        aSide.push_back(replaced.displaced);
      } else {
        EXPECT_EQ(replaced.displaced, "");
      }
      EXPECT_EQ(namesIn(f.asideDir.path()), aSide);
      // However old it grows, the next clean-up of either folder keeps it.
      ageTemporary(f.dir.file("a.dcm"));
      for (const auto& name : aSide) ageTemporary(f.asideDir.file(name));
      EXPECT_EQ(removeStaleTemporaries(f.folder) + removeStaleTemporaries(f.aside), 0);
      EXPECT_EQ(namesIn(f.dir.path()), std::vector<std::string>{"a.dcm"});
      EXPECT_EQ(namesIn(f.asideDir.path()), aSide);
    }
  }
}

// A save killed at any moment of the exchange leaves in the user's folder only the file, old or new,
// and in the aside folder at most the other version; however old they grow, no clean-up takes one.
TEST(InPlaceExchange, AKillAtAnyMomentLeavesEveryVersionWhereNoCleanUpTakesIt) {
  const struct {
    const char* name;
    fileStep at;
    const char* inPlace;
    const char* aside;
  } rows[] = {
      {"before the exchange", fileStep::exchange, "old", "new"},
      {"before the look at what came out", fileStep::exchanged, "new", "old"},
      {"before the original's removal", fileStep::unlink, "new", "old"},
  };
  for (const bool unnamed : {true, false}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed, " : "named, ") + r.name);
      exchangeFolders f;
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        setFaultHook([&](fileStep step, const std::string& name) {
          if (step == fileStep::unnamed && !unnamed) return EOPNOTSUPP;
          if (step == r.at && (step != fileStep::unlink || displacedName(name))) ::_exit(0);
          return 0;
        });
        auto temp = tempFile::create(f.folder, ".selvane-edit-*.partial");
        if (!temp || temp->write("new") != 0 || temp->close() != 0) ::_exit(1);
        replaceInPlace(*temp, "a.dcm", f.before, f.aside);
        ::_exit(2);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      const auto check = [&] {
        EXPECT_EQ(namesIn(f.dir.path()), std::vector<std::string>{"a.dcm"});
        EXPECT_EQ(readAll(f.dir.file("a.dcm")), r.inPlace);
        const auto kept = namesIn(f.asideDir.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(displacedName(kept.front())) << kept.front();
        EXPECT_EQ(readAll(f.asideDir.file(kept.front())), r.aside);
      };
      check();
      ageTemporary(f.dir.file("a.dcm"));
      for (const auto& name : namesIn(f.asideDir.path())) ageTemporary(f.asideDir.file(name));
      seamScope none;
      EXPECT_EQ(removeStaleTemporaries(openFolder(f.dir.path()).value()), 0);
      EXPECT_EQ(removeStaleTemporaries(openFolder(f.asideDir.path()).value()), 0);
      check();
    }
  }
}

TEST(InPlaceExchange, DisplacedNames) {
  for (const char* ours : {"displaced-1.dcm", "displaced-18446744073709551615.dcm"}) {
    EXPECT_TRUE(displacedName(ours)) << ours;
    EXPECT_FALSE(engineTemporary(ours)) << ours;
  }
  for (const char* theirs : {"displaced-.dcm", "displaced-1.dcm.bak", ".displaced-1.dcm", "displaced-x.dcm",
                             "a-displaced-1.dcm", "selvane-displaced-1.dcm"}) {
    EXPECT_FALSE(displacedName(theirs)) << theirs;
  }
}

}  // namespace
}  // namespace dicomcore
