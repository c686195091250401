/*
 * Checks normalizeSourcePath through tables of input text and expected answer. A refusal is
 * rendered as "error: " and its message, so both outcomes compare as one string. The cases cover
 * file URLs and refused texts. They also cover home expansion with quotes and escapes inside a
 * temporary home holding Scans, My Scans and It's, an unset or empty HOME, and the kept Foundation
 * failure. Answers for paths that exist nowhere are built from the current directory, against
 * which relative text is made absolute.
 */
#include "workspace/source_path.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "selvane_base/paths.h"
#include "test_files.h"
#include "test_window.h"

namespace selvane {
namespace {

using testing::scopedEnv;

std::string cwd() {
  char buf[4096];
  // Empty when getcwd fails.
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

// Success gives the path itself, failure "error: " plus the message, matching what refused builds.
std::string answer(const Result<std::string>& r) { return r ? *r : "error: " + r.error().message; }
std::string refused(const char* message) { return std::string("error: ") + message; }

TEST(NormalizeSourcePath, FileURLs) {
  // %ff decodes to a lone byte with no UTF-8 check, and '+' stays a plus rather than a space.
  const std::pair<std::string, std::string> cases[] = {
      {"file:///Users/a/My%20Scans", "/Users/a/My Scans"},
      {"FILE://localhost/tmp/x", "/tmp/x"},
      {"file://LocalHost/tmp//y/../x/", "/tmp/x"},
      {"file:/tmp/one-slash", "/tmp/one-slash"},
      {"file:///tmp/%E5%BD%B1%E5%83%8F+a", "/tmp/影像+a"},
      {"file:///tmp/%ff", "/tmp/\xff"},
      {"file://server/share", refused("请使用本机文件地址")},
      {"file://user@localhost/tmp", refused("请使用本机文件地址")},
      {"file://localhost:22/tmp", refused("请使用本机文件地址")},
      {"file:///tmp/x?y", refused("请使用本机文件地址")},
      {"file:///tmp/x#y", refused("请使用本机文件地址")},
      {"file:relative", refused("请使用本机文件地址")},
      {"file:///tmp/%zz", refused("请使用本机文件地址")},
      {"file:///tmp/x%2", refused("请使用本机文件地址")},
      {"file:///tmp/a%00b", refused("请使用本机文件地址")},
      {"file:///tmp/a\tb", refused("请使用本机文件地址")},
      {"file://ho st/x", refused("请使用本机文件地址")},
      {"file:", refused("文件地址必须包含绝对路径")},
      {"file://", refused("文件地址必须包含绝对路径")},
      {"file://localhost", refused("文件地址必须包含绝对路径")},
      {"file:///.file/id=6571367.1", refused("无法解析 macOS 文件引用，请使用选择文件夹重新导入")},
  };
  // Streaming the input names the failing case.
  for (const auto& [in, want] : cases) EXPECT_EQ(answer(normalizeSourcePath(in)), want) << in;
}

TEST(NormalizeSourcePath, RefusedTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {"", refused("文件路径为空或含无效字符")},
      {std::string("/tmp/a\0b", 8), refused("文件路径为空或含无效字符")},
      {"smb://server/share", refused("仅支持本机 DICOM 文件或文件夹")},
      {"/tmp/odd://name", refused("仅支持本机 DICOM 文件或文件夹")},
      {"/.file/id=6571367.2", refused("无法解析 macOS 文件引用，请使用选择文件夹重新导入")},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(answer(normalizeSourcePath(in)), want) << in;
  // Without the prefix, the same text is an ordinary path.
  EXPECT_EQ(answer(normalizeSourcePath("/file/id=6571367.2")), "/file/id=6571367.2");
}

TEST(NormalizeSourcePath, HomeQuotesAndEscapes) {
  dicomtest::tempFolder home;
  home.mkdir("Scans");
  home.mkdir("My Scans");
  home.mkdir("It's");
  const scopedEnv setHome("HOME", home.path().c_str());
  const std::string& base = home.path();
  // "~other/Scans" is not expanded, so it is joined to the current directory. The quoted missing
  // path exists in no form and keeps its quotes. A trailing backslash or a doubled one never
  // unescapes to an existing folder.
  const std::pair<std::string, std::string> cases[] = {
      {"~", base},
      {"~/Scans", base + "/Scans"},
      {"~/Scans/", base + "/Scans"},
      {"~other/Scans", base::joinPath(cwd(), "~other/Scans")},
      {"'" + base + "/My Scans'", base + "/My Scans"},
      {"\"~/My Scans\"", base + "/My Scans"},
      {base + "/My\\ Scans", base + "/My Scans"},
      {"~/My\\ Scans", base + "/My Scans"},
      {"'~/My\\ Scans'", base + "/My Scans"},
      {"~/It\\'s", base + "/It's"},
      // Not found in any form: the text itself, made absolute.
      {"'" + base + "/missing'", base::joinPath(cwd(), "'" + base + "/missing'")},
      {base + "/My\\\\ Scans", base + "/My\\\\ Scans"},
      {base + "/My Scans\\", base + "/My Scans\\"},
      {"relative/none", base::joinPath(cwd(), "relative/none")},
      {"'", base::joinPath(cwd(), "'")},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(answer(normalizeSourcePath(in)), want) << in;
}

TEST(NormalizeSourcePath, HomeMustBeKnown) {
  // Both a missing HOME and an empty one must refuse home-relative text.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    const scopedEnv setHome("HOME", value);
    EXPECT_EQ(answer(normalizeSourcePath("~/Scans")), refused("无法确定用户目录，请拖入文件夹或使用绝对路径"));
    EXPECT_EQ(answer(normalizeSourcePath("~")), refused("无法确定用户目录，请拖入文件夹或使用绝对路径"));
    // Paths that do not start with the home folder never need it.
    EXPECT_EQ(answer(normalizeSourcePath("/tmp/x")), "/tmp/x");
  }
}

TEST(NormalizeSourcePath, FoundationFailureIsKeptForTheProcess) {
  // Asked three times, the kept error gives the same message each time.
  ASSERT_TRUE(loadSourceFoundation().has_value());
  EXPECT_EQ(loadSourceFoundation()->message, loadSourceFoundation()->message);
  // The prefix needs its '=', so /.file/id alone is an ordinary path.
  EXPECT_FALSE(isFileReferencePath("/.file/id"));
  EXPECT_TRUE(isFileReferencePath("/.file/id="));
}

}  // namespace
}  // namespace selvane
