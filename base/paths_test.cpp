/*
 * Table-driven checks of the lexical path helpers, plus one test that compares absolutePath with
 * joinPath over the real working folder.
 */
#include "selvane_base/paths.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace selvane::base {
namespace {

TEST(Paths, CleanCollapsesSeparatorsDotsAndParents) {
  // The cases cover the root kept through "..", relative paths that climb above their start,
  // trailing separators and bytes outside UTF-8.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"//a//b/", "/a/b"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/../a", "/a"},
      {"/a/..", "/"},
      {"a/..", "."},
      {"a/../", "."},
      {"a/../..", ".."},
      {"../../x", "../../x"},
      {"../a/", "../a"},
      {"./", "."},
      {"a/b/../../..", ".."},
      {"/a b/\xff/../c", "/a b/c"},  // bytes that are not UTF-8 stay as they are
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
}

TEST(Paths, JoinBaseNameAndParent) {
  // The ".." in b removes "Scans" after the join, so it never reaches into a.
  EXPECT_EQ(joinPath("/home/u", "Scans/../x"), "/home/u/x");
  EXPECT_EQ(joinPath("/home/u", ""), "/home/u");
  EXPECT_EQ(joinPath("", "a//b"), "a/b");
  // Unlike cleanPath, two empty sides give the empty string rather than ".".
  EXPECT_EQ(joinPath("", ""), "");
  const std::pair<const char*, const char*> bases[] = {
      {"/data/Scans", "Scans"}, {"/data/Scans/", "Scans"}, {"/", "/"}, {"//", "/"}, {"", "."}, {"file", "file"}};
  for (const auto& [in, want] : bases) EXPECT_EQ(baseName(in), want) << in;
  // parentFolder is fed clean paths only; "a" has no slash and answers ".".
  const std::pair<const char*, const char*> parents[] = {
      {"/data/Scans/a.dcm", "/data/Scans"}, {"/data", "/"}, {"/", "/"}, {"a", "."}, {"a/b", "a"}};
  for (const auto& [in, want] : parents) EXPECT_EQ(parentFolder(in), want) << in;
}

TEST(Paths, PartBelowABase) {
  struct relativeCase {
    const char *base, *path, *want;
  };
  // The "/database" case shows that the match stops at a whole element, not at a shared prefix.
  const relativeCase relatives[] = {
      {"/data", "/data/a/b.dcm", "a/b.dcm"},
      {"/data", "/data", "."},
      {"/data", "/database/a.dcm", "/database/a.dcm"},  // a shared prefix is not a folder
      {"/data", "/other/a.dcm", "/other/a.dcm"},
      {"/", "/a/b", "a/b"},
      {"/", "/", "."},
  };
  for (const auto& c : relatives) EXPECT_EQ(relativeTo(c.base, c.path), c.want) << c.base << " " << c.path;
}

TEST(Paths, AbsoluteJoinsTheWorkingFolder) {
  char cwd[4096];
  // A 4096-byte buffer is enough for the test's own lookup; absolutePath grows its buffer instead.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(absolutePath("x/../y").value(), joinPath(cwd, "y"));
  EXPECT_EQ(absolutePath("/a//b/..").value(), "/a");
  EXPECT_FALSE(absolutePath("")) << "an empty path is not the working folder";
  // The view is built with length 4 so that the NUL stays inside it and the path is refused.
  EXPECT_FALSE(absolutePath(std::string_view("/a\0b", 4)));
}

}  // namespace
}  // namespace selvane::base
