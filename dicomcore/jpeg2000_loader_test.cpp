// The decoder library's location, its binding, and the single cached loading attempt.
#include "jpeg2000_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "test_files.h"

namespace dicomcore {
namespace {

using dicomtest::tempFolder;

TEST(JPEG2000LibraryLocation, installedLayoutAndDevelopmentCopies) {
  tempFolder t;
  const std::string lib = "resources/linux-amd64/libj2kbridge.so";
  t.mkdir("install/bin");
  t.mkdir("install/lib/selvane");  // no library file: the installed path is taken untested
  t.mkdir("plain/bin");
  t.write("dev/" + lib, "x");
  t.mkdir("dev/a/b/c/d");
  t.write("near/" + lib, "x");
  t.write("near/a/" + lib, "x");
  t.mkdir("dir/" + lib);  // a folder of that name is not the library
  std::filesystem::create_symlink(t.file("dev/" + lib), t.file("link-target"));
  t.mkdir("linked/resources/linux-amd64");
  std::filesystem::create_symlink(t.file("link-target"), t.file("linked/" + lib));

  const struct {
    const char* what;
    std::string executable, working, expected;
  } cases[] = {
      {"installed", t.file("install/bin/selvane"), t.file("dev"), t.file("install/lib/selvane/libj2kbridge.so")},
      {"bin without lib/selvane searches", t.file("plain/bin/selvane"), t.file("dev"), t.file("dev/" + lib)},
      {"working directory", t.file("x/selvane"), t.file("dev"), t.file("dev/" + lib)},
      {"third parent", t.file("x/selvane"), t.file("dev/a/b/c"), t.file("dev/" + lib)},
      {"fourth parent is too far", t.file("x/selvane"), t.file("dev/a/b/c/d"), ""},
      {"the nearest wins", t.file("x/selvane"), t.file("near/a"), t.file("near/a/" + lib)},
      {"a folder is skipped", t.file("x/selvane"), t.file("dir"), ""},
      {"a symbolic link to a file counts", t.file("x/selvane"), t.file("linked"), t.file("linked/" + lib)},
      {"no executable path", "", t.file("dev"), ""},
      {"no working directory", t.file("x/selvane"), "", ""},
      {"root ends the walk", t.file("x/selvane"), "/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jpeg2000LibraryLocation(c.executable, c.working), c.expected);
  }
}

TEST(LoadJPEG2000Library, bindsTheEntryPointOrSaysWhy) {
  EXPECT_EQ(loadJPEG2000Library("/nonexistent/libj2kbridge.so").error().message, jpeg2000UnloadableMessage);

  EXPECT_EQ(loadJPEG2000Library(FAKE_J2K_MODULE_WITHOUT_ENTRY).error().message, jpeg2000MismatchMessage);
  EXPECT_EQ(::dlopen(FAKE_J2K_MODULE_WITHOUT_ENTRY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "closed again";

  const auto library = loadJPEG2000Library(FAKE_J2K_MODULE);
  ASSERT_TRUE(library) << library.error().message;
  std::uint8_t out[4] = {};
  EXPECT_EQ(library->call(nullptr, 0, out, sizeof out, 7, 1, 8, 8, 7, 0), 0);
  EXPECT_EQ(out[3], 7);
}

TEST(JPEG2000Loader, eachOutcomeIsDecidedOnceAndKept) {
  const struct {
    const char* what;
    std::string path;
    const char* error;  // null: loaded
  } cases[] = {
      {"nothing found", "", jpeg2000MissingMessage},
      {"cannot open", "/nonexistent/libj2kbridge.so", jpeg2000UnloadableMessage},
      {"no entry point", FAKE_J2K_MODULE_WITHOUT_ENTRY, jpeg2000MismatchMessage},
      {"loaded", FAKE_J2K_MODULE, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int searches = 0;
    jpeg2000Loader loader([&] {
      ++searches;
      return c.path;
    });
    for (int i = 0; i < 3; ++i) {
      const auto decoder = loader.decoder();
      if (c.error) {
        ASSERT_FALSE(decoder);
        EXPECT_EQ(decoder.error().message, c.error);
      } else {
        ASSERT_TRUE(decoder);
        EXPECT_NE(*decoder, nullptr);
      }
    }
    EXPECT_EQ(searches, 1);
  }
}

TEST(JPEG2000Loader, simultaneousFirstCallsLoadOnce) {
  std::atomic<int> searches = 0;
  jpeg2000Loader loader([&] {
    ++searches;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the other caller arrive
    return std::string(FAKE_J2K_MODULE);
  });
  jpeg2000NativeCall seen[2] = {};
  std::thread a([&] { seen[0] = loader.decoder().value_or(nullptr); });
  std::thread b([&] { seen[1] = loader.decoder().value_or(nullptr); });
  a.join();
  b.join();
  EXPECT_EQ(searches.load(), 1);
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
}  // namespace dicomcore
