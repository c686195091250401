/*
 * Checks releaseNoteBlocks on single-line and multi-line inputs, and newestReleaseVersion on notes
 * with and without a second-level heading.
 */
#include "workspace/release_notes.h"

#include <gtest/gtest.h>

namespace selvane {
namespace {

struct blocksCase {
  const char* name;
  std::string_view notes;
  std::vector<releaseNoteBlock> want;
};

TEST(ReleaseNotes, LinesBecomeHeadingsAndBodyBlocks) {
  // The cases cover each heading level, the bullet rule that needs a blank after the dash,
  // trimming of tabs and carriage returns, and a heading of hashes alone, which yields an empty
  // heading.
  const std::vector<blocksCase> cases = {
      {"version heading", "## 0.3.7 · 2026-10-13", {{true, "0.3.7 · 2026-10-13"}}},
      {"topic heading keeps its topic alone", "### 批量预览", {{true, "批量预览"}}},
      {"title heading", "# Selvane 更新说明", {{true, "Selvane 更新说明"}}},
      {"bullet", "- 新增预览", {{false, "• 新增预览"}}},
      {"dash without a blank keeps its dash", "-新增", {{false, "-新增"}}},
      {"leading blanks and tabs", "  \t- 缩进\t ", {{false, "• 缩进"}}},
      {"bullet inside a heading", "## - 标题", {{true, "• 标题"}}},
      {"blank lines give no blocks", "\n\n   \n\t\n", {}},
      {"carriage returns are white space", "段落\r\n\r\n", {{false, "段落"}}},
      {"a heading of hashes alone", "###", {{true, ""}}},
      {"order kept",
       "# T\n\n## 0.1.0\n\n一段话\n- 一项\n",
       {{true, "T"}, {true, "0.1.0"}, {false, "一段话"}, {false, "• 一项"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(releaseNoteBlocks(c.notes), c.want) << c.name;
}

TEST(ReleaseNotes, NewestVersionIsTheFirstSecondLevelHeading) {
  // The ### topic line comes first but is skipped, and the first ## heading wins over the later
  // one.
  EXPECT_EQ(newestReleaseVersion("# Selvane 更新说明\n\n### 话题\n\n## 0.3.7 · 2026-10-13\n\n## 0.3.6\n"), "0.3.7");
  EXPECT_EQ(newestReleaseVersion("# Selvane\n\n  ## 0.1.0\n"), "0.1.0");
  EXPECT_EQ(newestReleaseVersion("# Selvane 更新说明\n"), "");
}

}  // namespace
}  // namespace selvane
