/*
 * Tests the preference file on disk. They cover where its path comes from, how each byte pattern
 * reads back as a folder or as one of the errors, and that a write makes private folders and a
 * private file. They also check that a write refuses what cannot be stored, and that a failure at
 * any write step keeps the old file and leaves no temporary.
 */
#include "workspace/output_preferences.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_files.h"
#include "test_window.h"
#include "workspace/workspace.h"

namespace selvane {
namespace {

using testing::scopedEnv;

constexpr const char* unreadable = "输出目录设置无法读取，请重新选择";
constexpr const char* invalid = "输出目录设置无效，请重新选择";

// Folds a result into one string, dir:… or error:…, so each table case compares in one EXPECT.
std::string answer(const Result<std::string>& r) { return r ? "dir:" + *r : "error:" + r.error().message; }

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // Keeps only the permission bits; gives 0 when the path cannot be stat'ed.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // Temporaries come from the .preferences-XXXXXX.tmp pattern, so this prefix finds any left
    // behind.
    if (name.starts_with(".preferences-")) names.push_back(name);
  }
  return names;
}

TEST(OutputPreferences, PathFollowsTheConfigurationFolder) {
  {
    // The doubled and trailing slashes come back cleaned by joinPath.
    const scopedEnv xdg("XDG_CONFIG_HOME", "/cfg//x/");
    const scopedEnv home("HOME", "/home/u");
    EXPECT_EQ(answer(outputPreferencesPath()), "dir:/cfg/x/selvane/preferences.json");
  }
  // Unset, empty and relative values all fall back to HOME.
  for (const char* xdgValue : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
    const scopedEnv xdg("XDG_CONFIG_HOME", xdgValue);
    const scopedEnv home("HOME", "/home/u");
    EXPECT_EQ(answer(outputPreferencesPath()), "dir:/home/u/.config/selvane/preferences.json");
  }
  // With neither variable set there is no path at all.
  const scopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  const scopedEnv home("HOME", nullptr);
  EXPECT_FALSE(outputPreferencesPath().has_value());
}

TEST(OutputPreferences, EachFileReadsAsItsFolderOrItsError) {
  // One slash plus 32767 bytes is exactly the 32768-byte limit, so it is still accepted.
  const std::string longest = "/" + std::string(32767, 'd');
  // Only the first 65537 bytes are read; the object ends well inside them and the rest is blanks,
  // so this reads as /Volumes/Out.
  const std::string padded = "{\"outputDirectory\":\"/Volumes/Out\"}" + std::string(70000, ' ');
  // Longer than the read cap, so the file is cut inside the string, the object never closes and
  // the case is unreadable.
  const std::string cut = "{\"outputDirectory\":\"/" + std::string(65537, 'x') + "\"}";
  // The third case hides a brace and a bracket inside nested strings and an escaped quote in the
  // path, all of which objectEnd must skip. With duplicate keys, the later value wins.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"outputDirectory": "/Volumes/Out"})", "dir:/Volumes/Out"},
      {"{\n  \"outputDirectory\": \"/Volumes/Out\"\n}\n\n\n", "dir:/Volumes/Out"},
      {"  \t{\"other\": [1, {\"}\": \"]\"}], \"outputDirectory\": \"/a\\\"b\"}", "dir:/a\"b"},
      {"{}", "dir:"},
      {R"({"outputDirectory": ""})", "dir:"},
      {R"({"outputDirectory": null})", "dir:"},
      {R"({"outputDirectory": "/first", "outputDirectory": "/second"})", "dir:/second"},
      {"{\"outputDirectory\": \"" + longest + "\"}", "dir:" + longest},
      {padded, "dir:/Volumes/Out"},
      {"", "error:" + std::string(unreadable)},
      {"   \n", "error:" + std::string(unreadable)},
      {"{\"outputDirectory\": \"/a\"", "error:" + std::string(unreadable)},
      {"{\"outputDirectory\" \"/a\"}", "error:" + std::string(unreadable)},
      {"[\"/a\"]", "error:" + std::string(unreadable)},
      {"\"/a\"", "error:" + std::string(unreadable)},
      {"null", "error:" + std::string(unreadable)},
      {"{\"outputDirectory\": 5}", "error:" + std::string(unreadable)},
      {"{\"outputDirectory\": [\"/a\"]}", "error:" + std::string(unreadable)},
      {"\xEF\xBB\xBF{\"outputDirectory\": \"/a\"}", "error:" + std::string(unreadable)},
      {"{\"outputDirectory\": \"/a\xff\"}", "error:" + std::string(unreadable)},
      {cut, "error:" + std::string(unreadable)},
      {R"({"outputDirectory": "/a"}{"outputDirectory": "/b"})", "error:" + std::string(invalid)},
      {R"({"outputDirectory": "/a"} x)", "error:" + std::string(invalid)},
      {R"({"outputDirectory": "out/here"})", "error:" + std::string(invalid)},
      {"{\"outputDirectory\": \"/" + std::string(32768, 'd') + "\"}", "error:" + std::string(invalid)},
      {R"({"outputDirectory": "/a\u0000b"})", "error:" + std::string(invalid)},
  };
  dicomtest::tempFolder dir;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case gets its own file named by its index, and the index is printed on failure.
    const std::string path = dir.write("p" + std::to_string(i) + ".json", cases[i].first);
    EXPECT_EQ(answer(readOutputPreferences(path)), cases[i].second) << "case " << i;
  }
}

TEST(OutputPreferences, ReadingSomethingThatIsNotAFile) {
  dicomtest::tempFolder dir;
  EXPECT_EQ(answer(readOutputPreferences(dir.file("none.json"))), "dir:");
  // A folder and a FIFO both end at the cannot-open error, since neither is a regular file.
  EXPECT_EQ(answer(readOutputPreferences(dir.mkdir("folder.json"))), "error:无法读取已保存的输出目录，请重新选择");
  const std::string fifo = dir.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(answer(readOutputPreferences(fifo)), "error:无法读取已保存的输出目录，请重新选择");
}

TEST(OutputPreferences, WriteCreatesPrivateFolderAndFileAndReadsBack) {
  dicomtest::tempFolder dir;
  const std::string path = dir.file("cfg/selvane/preferences.json");
  // The name holds a quote, a backslash, a newline and non-ASCII text, and all of them must
  // survive JSON escaping and read back unchanged.
  const std::string chosen = "/Volumes/输出 \"1\"\\\n";
  ASSERT_EQ(writeOutputPreferences(path, chosen), std::nullopt);
  // Both folders the write created get 0700, and the file gets 0600.
  EXPECT_EQ(modeOf(dir.file("cfg")), 0700u);
  EXPECT_EQ(modeOf(dir.file("cfg/selvane")), 0700u);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(dicomtest::readAll(path), "{\n  \"outputDirectory\": \"/Volumes/输出 \\\"1\\\"\\\\\\n\"\n}");
  EXPECT_EQ(answer(readOutputPreferences(path)), "dir:" + chosen);
  EXPECT_TRUE(leftovers(dir.file("cfg/selvane")).empty());

  // A second write replaces the first.
  ASSERT_EQ(writeOutputPreferences(path, "/second"), std::nullopt);
  EXPECT_EQ(answer(readOutputPreferences(path)), "dir:/second");
}

TEST(OutputPreferences, WriteRefusesWhatCannotBeStored) {
  dicomtest::tempFolder dir;
  const std::string path = dir.file("selvane/preferences.json");
  // The first four fail the up-front check, and the last fails strict serialisation of bytes that
  // are not UTF-8; both happen before any folder is made.
  const std::pair<std::string, const char*> cases[] = {
      {"", "请选择完整的输出目录路径"},
      {"relative/out", "请选择完整的输出目录路径"},
      {"/" + std::string(32768, 'd'), "请选择完整的输出目录路径"},
      {std::string("/a\0b", 4), "请选择完整的输出目录路径"},
      {"/out/\xff\xfe", "无法写入输出目录设置"},
  };
  for (const auto& [directory, message] : cases) {
    const auto failure = writeOutputPreferences(path, directory);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, message);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("selvane"))) << "a refused directory creates nothing";
  EXPECT_EQ(writeOutputPreferences(path, "/" + std::string(32767, 'd')), std::nullopt);
}

TEST(OutputPreferences, EveryFailedStepKeepsTheOldFileAndLeavesNoTemporary) {
  enum step { mkdirStep, createStep, writeStep, shortWriteStep, syncStep, closeStep, renameStep };
  const std::pair<step, const char*> cases[] = {
      {mkdirStep, "无法创建输出目录设置文件"}, {createStep, "无法保存输出目录设置"},
      {writeStep, "无法写入输出目录设置"},     {shortWriteStep, "无法写入输出目录设置"},
      {syncStep, "无法同步输出目录设置"},      {closeStep, "无法关闭输出目录设置文件"},
      {renameStep, "无法更新输出目录设置"},
  };
  for (const auto& [failing, message] : cases) {
    dicomtest::tempFolder dir;
    // The mkdir case needs a folder that does not exist yet; every other case writes /old first,
    // so there is a file to keep.
    const std::string folder = failing == mkdirStep ? dir.file("new/selvane") : dir.mkdir("selvane");
    const std::string path = folder + "/preferences.json";
    if (failing != mkdirStep) {
      ASSERT_EQ(writeOutputPreferences(path, "/old"), std::nullopt);
    }
    const std::string before = failing != mkdirStep ? dicomtest::readAll(path) : "";

    preferenceFileCalls calls = systemPreferenceFileCalls();
    auto failWith = [](int error) {
      errno = error;
      return -1;
    };
    switch (failing) {
      case mkdirStep: calls.mkdir = [&](const char*, mode_t) { return failWith(EACCES); }; break;
      case createStep: calls.mkstemps = [&](char*, int) { return failWith(EACCES); }; break;
      case writeStep: calls.write = [&](int, const void*, std::size_t) -> ssize_t { return failWith(ENOSPC); }; break;
      // A write that returns 0 must be reported, not retried forever.
      case shortWriteStep: calls.write = [](int, const void*, std::size_t) -> ssize_t { return 0; }; break;
      case syncStep: calls.fsync = [&](int) { return failWith(EIO); }; break;
      case closeStep:
        // The descriptor is really closed, so only the reported failure differs from a normal
        // close.
        calls.close = [&](int fd) {
          ::close(fd);
          return failWith(EIO);
        };
        break;
      case renameStep: calls.rename = [&](const char*, const char*) { return failWith(EACCES); }; break;
    }
    const auto failure = writeOutputPreferences(path, "/new", calls);
    ASSERT_TRUE(failure.has_value()) << message;
    EXPECT_EQ(failure->message, message);
    // With mkdir failing the new folder must not exist, and there is no old file to compare.
    if (failing == mkdirStep) {
      EXPECT_FALSE(std::filesystem::exists(folder));
      continue;
    }
    // The old content stays in place and no temporary is left, whichever step failed.
    EXPECT_EQ(dicomtest::readAll(path), before) << message;
    EXPECT_TRUE(leftovers(folder).empty()) << message;
  }
}

TEST(OutputPreferences, RestoreAndRemember) {
  dicomtest::tempFolder cfg;
  const scopedEnv xdg("XDG_CONFIG_HOME", cfg.path().c_str());
  auto w = NewWorkspace();

  // A missing file restores an empty directory without setting err.
  w->restoreOutputDirectory();  // nothing saved yet
  EXPECT_EQ(w->output, "");
  EXPECT_EQ(w->err, "");

  ASSERT_EQ(rememberOutputDirectory("/Volumes/Out"), std::nullopt);
  EXPECT_EQ(modeOf(cfg.file("selvane/preferences.json")), 0600u);
  w->restoreOutputDirectory();
  EXPECT_EQ(w->output, "/Volumes/Out");
  EXPECT_EQ(w->err, "");

  // A relative path in the file is invalid, so the fresh workspace gets the restore message and
  // keeps an empty output.
  cfg.write("selvane/preferences.json", "{\"outputDirectory\": \"out/here\"}");
  auto fresh = NewWorkspace();
  fresh->restoreOutputDirectory();
  EXPECT_EQ(fresh->output, "");
  EXPECT_EQ(fresh->err, "未能恢复输出目录设置，请重新选择。");

  auto noPath = NewWorkspace();
  // A failed path lookup gives the same message as a bad file.
  noPath->restoreOutputDirectoryAt(std::unexpected(Error{"no home"}));
  EXPECT_EQ(noPath->err, "未能恢复输出目录设置，请重新选择。");
}

}  // namespace
}  // namespace selvane
