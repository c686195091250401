#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "engine.h"
#include "fault_seam.h"
#include "folder_walk.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

TEST(ReadBack, HashOfAWholeFileAndAFailingRead) {
  tempFolder dir;
  const std::string bytes(200000, 'h');
  dir.write("f", bytes);
  const fileDescriptor file(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
  {
    seamScope scope(nullptr);
    EXPECT_EQ(hashWhole(file.get(), "f").value(), hashBytes(bytes));
    EXPECT_EQ(hashWhole(file.get(), "f").value(), hashBytes(bytes));  // from the start again
  }
  seamScope scope(
      [](fileStep step, const std::string& name) { return step == fileStep::read && name == "f" ? EIO : 0; });
  EXPECT_EQ(hashWhole(file.get(), "f").error(), EIO);
  std::string buffer;
  EXPECT_EQ(readWhole(file.get(), bytes.size(), buffer, "f"), EIO);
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
