#include "folder_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fault_seam.h"
#include "temp_kinds.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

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

}  // namespace
}  // namespace dicomcore
