#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "fault_seam.h"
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
        } else if ((got = temp->write("abc")) == 0 && (got = temp->sync()) == 0 && (got = temp->close()) == 0) {
          got = temp->commit("final");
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
