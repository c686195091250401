// The decoder library's location, its binding, and the single cached loading attempt.
#include "jpeg2000_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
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

TEST(JPEG2000LibraryLocation, installedLayoutOrTheBuildsOwnCopy) {
  tempFolder t;
  t.mkdir("install/bin");
  t.mkdir("install/lib/selvane");  // no library file: the installed path is taken untested
  t.mkdir("plain/bin");
  const std::string copy = t.write("build/resources/linux-amd64/libj2kbridge.so", "x");
  t.mkdir("folder/libj2kbridge.so");
  std::filesystem::create_symlink(copy, t.file("link.so"));

  const struct {
    const char* what;
    std::string executable, buildCopy, expected;
  } cases[] = {
      {"installed", t.file("install/bin/selvane"), copy, t.file("install/lib/selvane/libj2kbridge.so")},
      {"bin without lib/selvane", t.file("plain/bin/selvane"), copy, copy},
      {"not installed", t.file("build/app/selvane"), copy, copy},
      {"the build's copy is missing", t.file("build/app/selvane"), t.file("none.so"), ""},
      {"the build's copy is a folder", t.file("build/app/selvane"), t.file("folder/libj2kbridge.so"), ""},
      {"a link is found, and refused when loaded", t.file("build/app/selvane"), t.file("link.so"), t.file("link.so")},
      {"no build copy", t.file("build/app/selvane"), "", ""},
      {"no executable path", "", copy, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jpeg2000LibraryLocation(c.executable, c.buildCopy), c.expected);
  }
}

// Back in the folder it was in, however the test ends.
struct workingFolder {
  // Keeps the folder it was in before changing, and the destructor goes back there, so later tests
  // start in the same place even when an assertion leaves this one early.
  explicit workingFolder(const std::string& path) : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~workingFolder() { std::filesystem::current_path(previous); }
  std::filesystem::path previous;
};

// Another user who can write a folder above the working directory plants a library in every place
// a search from there could look; this process loads the copy of its own build, and the planted
// constructor never runs.
TEST(JPEG2000LibraryPath, aLibraryPlantedAboveTheWorkingDirectoryIsNeverLoaded) {
  tempFolder t;
  const std::string marker = t.file("planted-ran");
  ASSERT_EQ(::setenv("SELVANE_PLANTED_MARKER", marker.c_str(), 1), 0);
  const std::string planted = dicomtest::readAll(PLANTED_J2K_MODULE);
  ASSERT_FALSE(planted.empty());
  const std::string working = t.mkdir("a/b/c/d");
  // Five levels times three places gives fifteen copies, each 0755, which trustedLibraryFile would
  // accept. Only the choice of location keeps them from being loaded.
  for (const char* above : {"", "a/", "a/b/", "a/b/c/", "a/b/c/d/"}) {
    for (const char* place :
         {"resources/linux-amd64/libj2kbridge.so", "lib/selvane/libj2kbridge.so", "libj2kbridge.so"}) {
      ::chmod(t.write(std::string(above) + place, planted).c_str(), 0755);
    }
  }
  {
    workingFolder in(working);
    // This holds only because the test executable does not sit in a "bin" folder beside
    // "lib/selvane". So the location falls through to the build's copy, and no folder under the
    // working directory is ever looked at.
    EXPECT_EQ(jpeg2000LibraryPath(), SELVANE_BUILD_DIR "/resources/linux-amd64/libj2kbridge.so");
    jpeg2000Loader loader(jpeg2000LibraryPath);
    const auto decoder = loader.decoder();
    ASSERT_TRUE(decoder) << decoder.error().message;
    // The real library refuses a codestream of one byte; the planted one answers 0 to anything.
    const std::uint8_t codestream[1] = {0};
    std::uint8_t out[1] = {};
    // Rows 1, columns 1, 8 bits allocated and stored, high bit 7, unsigned pixels: a plain
    // one-pixel request, so a nonzero answer comes from refusing the codestream itself.
    EXPECT_NE((*decoder)(codestream, 1, out, 1, 1, 1, 8, 8, 7, 0), 0);
  }
  // Checked after the scope ends, so the working directory is back in place before the marker is
  // tested.
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the planted library was loaded";

  // The marker is no dead letter: loading the planted file on purpose leaves it.
  ASSERT_TRUE(loadJPEG2000Library(t.file("a/b/resources/linux-amd64/libj2kbridge.so")));
  // Proves a planted copy would have left the marker, so its absence above means no planted copy
  // was loaded.
  EXPECT_TRUE(std::filesystem::exists(marker));
  ::unsetenv("SELVANE_PLANTED_MARKER");
}

TEST(TrustedLibraryFile, regularOwnedByTheUserOrRootAndWritableByNoOneElse) {
  constexpr unsigned user = 1000, other = 1001;
  const struct {
    const char* what;
    unsigned mode, owner, user;
    bool trusted;
  } cases[] = {
      {"the user's", S_IFREG | 0755, user, user, true},
      {"root's", S_IFREG | 0755, 0, user, true},
      {"read-only", S_IFREG | 0500, user, user, true},
      {"another user's", S_IFREG | 0755, other, user, false},
      {"group-writable", S_IFREG | 0775, user, user, false},
      {"writable by others", S_IFREG | 0757, user, user, false},
      {"root's, group-writable", S_IFREG | 0775, 0, user, false},
      {"a folder", S_IFDIR | 0755, user, user, false},
      {"a FIFO", S_IFIFO | 0755, user, user, false},
      {"a symbolic link", S_IFLNK | 0755, user, user, false},
      {"root runs another user's", S_IFREG | 0755, user, 0, false},
      {"root runs its own", S_IFREG | 0755, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // For example, 0775 sets S_IWGRP, so a file owned by root is still refused. Owner 1000 with
    // user 0 is neither the user nor root, so "root runs another user's" is refused too.
    EXPECT_EQ(trustedLibraryFile(c.mode, c.owner, c.user), c.trusted);
  }
}

// The missing path fails at the open, before any loading. The module without the entry point is
// opened, found lacking by dlsym and closed again, and the RTLD_NOLOAD probe expects it not to be
// resident afterwards.
TEST(LoadJPEG2000Library, bindsTheEntryPointOrSaysWhy) {
  EXPECT_EQ(loadJPEG2000Library("/nonexistent/libj2kbridge.so").error().message, jpeg2000UnloadableMessage);

  EXPECT_EQ(loadJPEG2000Library(FAKE_J2K_MODULE_WITHOUT_ENTRY).error().message, jpeg2000MismatchMessage);
  EXPECT_EQ(::dlopen(FAKE_J2K_MODULE_WITHOUT_ENTRY, RTLD_NOW | RTLD_NOLOAD), nullptr) << "closed again";

  const auto library = loadJPEG2000Library(FAKE_J2K_MODULE);
  ASSERT_TRUE(library) << library.error().message;
  std::uint8_t out[4] = {};
  // Expects the fake module's entry point, given rows 7, to answer 0 and leave 7 in out[3], which
  // shows the bound pointer is the module's own function.
  EXPECT_EQ(library->call(nullptr, 0, out, sizeof out, 7, 1, 8, 8, 7, 0), 0);
  EXPECT_EQ(out[3], 7);
}

// Copies of a working library that may not be loaded; the planted constructor tells whether one was.
TEST(LoadJPEG2000Library, refusesLinksUnsafeModesAndOtherFilesBeforeLoading) {
  tempFolder t;
  const std::string marker = t.file("planted-ran");
  ASSERT_EQ(::setenv("SELVANE_PLANTED_MARKER", marker.c_str(), 1), 0);
  const std::string planted = dicomtest::readAll(PLANTED_J2K_MODULE);
  // The mode is set by chmod after writing, so the process umask does not decide which bits the
  // copy ends up with.
  auto copy = [&](const std::string& name, ::mode_t mode) {
    std::string path = t.write(name, planted);
    ::chmod(path.c_str(), mode);
    return path;
  };
  const std::string safe = copy("safe.so", 0755);
  std::filesystem::create_symlink(safe, t.file("link.so"));
  const std::string fifo = t.file("fifo.so");
  // Opening a FIFO does not block here because the open is non-blocking. fstat then reports
  // S_IFIFO and the regular-file rule refuses it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::string path;
  } refused[] = {
      {"group-writable", copy("group.so", 0775)},
      {"writable by others", copy("others.so", 0757)},
      {"a symbolic link to a safe copy", t.file("link.so")},
      {"a folder", t.mkdir("folder.so")},
      {"a FIFO", fifo},
      {"missing", t.file("missing.so")},
  };
  // Every refusal gives the same message. The link and the missing file fail at the open, while
  // the folder, the FIFO and the writable modes fail the status check.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const auto library = loadJPEG2000Library(c.path);
    ASSERT_FALSE(library);
    EXPECT_EQ(library.error().message, jpeg2000UnloadableMessage);
  }
  // Only root can give a file away; elsewhere the owner rule is shown by the table above.
  if (::geteuid() == 0) {
    // When run as root, owner 4242 is neither the effective user nor root, so only the owner rule
    // can refuse this copy.
    const std::string given = copy("given.so", 0755);
    ASSERT_EQ(::chown(given.c_str(), 4242, 4242), 0);
    EXPECT_EQ(loadJPEG2000Library(given).error().message, jpeg2000UnloadableMessage);
  }
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a refused file was loaded";
  // The safe copy loads and leaves the marker, so the refusals above were made before loading and
  // not by a broken module.
  EXPECT_TRUE(loadJPEG2000Library(safe));
  EXPECT_TRUE(std::filesystem::exists(marker));
  ::unsetenv("SELVANE_PLANTED_MARKER");
}

// Each case gets a fresh loader whose locate function counts its calls. Three calls to decoder
// must give the same answer and search only once. The empty path yields the missing message
// without any load being attempted.
TEST(JPEG2000Loader, eachOutcomeIsDecidedOnceAndKept) {
  const struct {
    const char* what;
    std::string path;
    const char* error;  // null: loaded
  } cases[] = {
      {"nothing found", "", "JPEG 2000 解码资源缺失，请重新安装完整的 Selvane"},
      {"cannot open", "/nonexistent/libj2kbridge.so", "JPEG 2000 解码器无法加载，请重新安装完整的 Selvane"},
      {"no entry point", FAKE_J2K_MODULE_WITHOUT_ENTRY, "JPEG 2000 解码器版本不匹配，请重新安装完整的 Selvane"},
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

// The sleep holds the first caller inside call_once, so the second blocks on the once-flag instead
// of searching again. value_or(nullptr) turns any error into a null pointer, which the checks
// below would catch.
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
  // Both threads must receive the very same function pointer from the one load.
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
}  // namespace dicomcore
