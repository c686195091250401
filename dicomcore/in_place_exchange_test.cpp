#include "in_place_exchange.h"

#include <sys/stat.h>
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

TEST(InPlaceExchange, ReplaceTakesTheNamesPlaceAndLeavesNothingElse) {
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
        ASSERT_EQ(replaceInPlace(temp, "a.dcm", before).outcome, replaceOutcome::kind::replaced);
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
            EXPECT_EQ(replaceInPlace(temp, "a.dcm", before).outcome, replaceOutcome::kind::refused);
          }
          EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.dcm"});
          EXPECT_EQ(readAll(dir.file("a.dcm")), how == writer::writesIntoSameSize ? "OLD" : "theirs");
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
    tempFolder dir;
    dir.write("a.dcm", "old");
    struct stat before {};
    ASSERT_EQ(::stat(dir.file("a.dcm").c_str(), &before), 0);
    auto folder = openFolder(dir.path()).value();
    {
      auto temp = tempFile::create(folder, ".selvane-edit-*.partial").value();
      ASSERT_EQ(temp.write("new"), 0);
      ASSERT_EQ(temp.close(), 0);
      const auto replaced = replaceInPlace(temp, "a.dcm", before);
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
TEST(InPlaceExchange, WhatCameOutOfTheExchangeIsPutBackOrKeptUnderItsOwnName) {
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
        replaced = replaceInPlace(temp, "a.dcm", before);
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

TEST(InPlaceExchange, DisplacedNames) {
  for (const char* ours : {"selvane-displaced-1.dcm", "selvane-displaced-18446744073709551615.dcm"}) {
    EXPECT_TRUE(displacedName(ours)) << ours;
    EXPECT_FALSE(engineTemporary(ours)) << ours;
  }
  for (const char* theirs : {"selvane-displaced-.dcm", "selvane-displaced-1.dcm.bak", ".selvane-displaced-1.dcm",
                             "selvane-displaced-x.dcm", "a-selvane-displaced-1.dcm"}) {
    EXPECT_FALSE(displacedName(theirs)) << theirs;
  }
}

}  // namespace
}  // namespace dicomcore
