/*
 * Checks that a tempFile shows no name before its commit and leaves none when abandoned or failed,
 * for unnamed and named temporaries alike. Each case picks the kind through kindScope and can make
 * one fileStep fail through a lambda that returns the errno to inject, or 0 to let the step run.
 * The folder listing is checked after the guard's scope ends, so the destructor's clean-up is part
 * of what is tested. The last test makes the hard link fail with EPERM, which drives commit onto
 * its rename path.
 */
#include "temp_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_seam.h"
#include "folder_walk.h"
#include "temp_kinds.h"
#include "temporary_cleanup.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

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
      // The "*" is filled so that engineTemporary accepts the name, which is how the clean-up
      // finds it.
      EXPECT_TRUE(engineTemporary(name)) << name;
      if (unnamed) {
        EXPECT_TRUE(namesIn(dir.path()).empty());
      } else {
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
        // The committed file below keeps this 0600 mode, because the link names the same inode.
        EXPECT_EQ(modeOf(dir.file(name)), 0600u);
      }
      EXPECT_EQ(temp.write("payload"), 0);
    }  // abandoned without commit
    // The named temporary's hidden name went with the guard; the unnamed one never had a name.
    EXPECT_TRUE(namesIn(dir.path()).empty());

    {
      auto temp = tempFile::create(folder, ".selvane-*.partial").value();
      const std::string bytes(100000, 'z');
      ASSERT_EQ(temp.write(bytes), 0);
      ASSERT_EQ(temp.sync(), 0);
      ASSERT_EQ(temp.close(), 0);
      // The buffer is filled first to show that readBack replaces its contents rather than
      // appending to them.
      std::string back = "old contents of a reused buffer";
      ASSERT_EQ(temp.readBack(bytes.size(), back), 0);
      EXPECT_EQ(back, bytes);
      // A limit one below the real size (99999 against 100000 bytes) makes readBack fail with
      // EFBIG.
      EXPECT_EQ(temp.readBack(bytes.size() - 1, back), EFBIG);
      ASSERT_EQ(temp.commit("out.dcm"), 0);
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.dcm"});
    EXPECT_EQ(readAll(dir.file("out.dcm")), std::string(100000, 'z'));
    EXPECT_EQ(modeOf(dir.file("out.dcm")), 0600u);

    // The commit never replaces: not a file, not a folder, not even a dangling link.
    dir.mkdir("folder");
    // A dangling link still counts as a taken name for linkat and for renameat2 with
    // RENAME_NOREPLACE, so EEXIST is expected.
    ASSERT_EQ(::symlink("nowhere", dir.file("dangling").c_str()), 0);
    for (const char* taken : {"out.dcm", "folder", "dangling"}) {
      auto temp = tempFile::create(folder, ".selvane-*.partial").value();
      ASSERT_EQ(temp.write("other"), 0);
      ASSERT_EQ(temp.close(), 0);
      EXPECT_EQ(temp.commit(taken), EEXIST) << taken;
    }
    EXPECT_EQ(readAll(dir.file("out.dcm")), std::string(100000, 'z'));
    // Each refused commit's temporary is removed by its guard, so only these three names remain.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dangling", "folder", "out.dcm"}));
  }

  // A pattern without "*" is one name only; a second create fails instead of looping.
  seamScope scope(nullptr);
  tempFolder dir;
  auto folder = openFolder(dir.path()).value();
  auto once = createExclusive(folder, "fixed.json");
  ASSERT_TRUE(once.has_value());
  // With no "*" in the pattern there is no other name to try.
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
      // The lambda fails only the row's step, so the errno seen proves which step stopped the
      // chain.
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
      // An empty listing shows that the guard removed the hidden name on each failure path.
      EXPECT_TRUE(namesIn(dir.path()).empty());
    }
  }
  // Only "not supported here" makes an unnamed file a named one; a refusal stays a refusal.
  for (const int err : {EOPNOTSUPP, EISDIR, EINVAL, EROFS, EACCES}) {
    tempFolder dir;
    seamScope scope([err](fileStep s, const std::string&) { return s == fileStep::unnamed ? err : 0; });
    auto folder = openFolder(dir.path()).value();
    const auto temp = tempFile::create(folder, ".selvane-*.partial");
    // This mirrors unnamedRefused: EROFS and EACCES are refusals that create returns as they are.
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
  // The folder creation fails without leaving a part of the path behind.
  EXPECT_EQ(makeFolders(dir.file("x/y")).error(), EROFS);
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// FAT and exFAT have neither unnamed files nor hard links (EPERM): the named temporary is renamed,
// still never replacing, and the guard must not remove a name that is no longer its own.
TEST(TempFiles, CommitWithoutHardLinksRenamesWithoutReplacing) {
  // With the link failing with EPERM, commit renames the named temporary instead.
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
  // No hidden name is left: one was renamed to "new", and the guard removed the one whose commit
  // was refused.
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"new", "taken"}));
  EXPECT_EQ(readAll(dir.file("new")), "new");
  EXPECT_EQ(readAll(dir.file("taken")), "old");
}

}  // namespace
}  // namespace dicomcore
