/*
 * Drives extractTar from in-memory archives built by the fixtures, checking that escaping names,
 * links, devices, duplicates and damaged archives are refused while ordinary ustar, GNU long-name
 * and PAX archives unpack.
 */
#include "platform/update/update_tar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "update_fixtures.h"

namespace selvane::update {
namespace {

namespace fs = std::filesystem;

using testing::readFile;

// The read offset is captured by copy in a mutable lambda, so each source keeps its own position
// and returns 0 once the bytes run out.
byteSource memorySource(const QByteArray& bytes) {
  return [bytes, at = qsizetype{0}](char* data, std::size_t size) mutable -> ssize_t {
    const auto n = std::min<qsizetype>(bytes.size() - at, static_cast<qsizetype>(size));
    std::memcpy(data, bytes.constData() + at, static_cast<std::size_t>(n));
    at += n;
    return n;
  };
}

class UpdateTar : public testing::temporaryFolderTest {};

TEST_F(UpdateTar, UnpacksOnlyPlainFilesAndFoldersInside) {
  const auto unpack = [&](const QByteArray& tar) {
    // The counter gives each archive a fresh folder, so a refusal comes from that archive alone
    // and not from an earlier one's files.
    static int n = 0;
    const fs::path into = dir() / ("x" + std::to_string(++n));
    fs::create_directory(into);
    const int fd = ::open(into.c_str(), O_RDONLY | O_DIRECTORY);
    auto result = extractTar(memorySource(tar), fd);
    ::close(fd);
    return std::pair{result, into};
  };
  const auto [ok, into] = unpack(testing::makePackage("hello"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(readFile(into / "lib/selvane/README"), "hello");
  EXPECT_EQ(fs::status(into / "bin/selvane").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  QByteArray cut = testing::makePackage("hello");
  // Removes the two 512-byte zero blocks; the next header read then returns 0 bytes and is
  // refused.
  cut.chop(1024);  // the end marker
  QByteArray badSum = testing::makePackage("hello");
  // Changing a name byte changes the header sum, which then no longer matches the stored checksum.
  badSum[0] = 'c';
  struct Case {
    const char* what;
    QByteArray tar;
  };
  const std::vector<Case> cases = {
      {"parent folder", testing::makeTar({{"../escape", "x"}})},
      {"inner parent", testing::makeTar({{"bin/../../escape", "x"}})},
      {"absolute", testing::makeTar({{"/tmp/escape", "x"}})},
      {"symbolic link", testing::makeTar({{"bin/selvane", "", 0777, '2'}})},
      {"hard link", testing::makeTar({{"bin/selvane", "", 0755, '1'}})},
      {"device", testing::makeTar({{"dev", "", 0644, '3'}})},
      {"name twice", testing::makeTar({{"a", "1"}, {"a", "2"}})},
      {"file under a file", testing::makeTar({{"a", "1"}, {"a/b", "2"}})},
      {"no end marker", cut},
      {"bad checksum", badSum},
  };
  for (const auto& c : cases) {
    const auto [result, folder] = unpack(c.tar);
    EXPECT_FALSE(result) << c.what;
  }
  // None of the escaping names may have created anything beside the test folder.
  EXPECT_FALSE(fs::exists(dir().parent_path() / "escape"));
}

TEST_F(UpdateTar, AcceptsOrdinaryReleaseTarballs) {
  // 12 + 120 + 9 = 141 characters, more than the 100-byte name field holds, so only a long-name
  // record can carry it.
  const std::string longName = "lib/selvane/" + std::string(120, 'n') + "/data.txt";
  // The mtime record is an unknown key and is ignored; only path takes effect.
  const std::string pax = testing::paxRecord("mtime", "1700000000.5") + testing::paxRecord("path", longName);
  // Leading "./" is dropped and "./" alone is the staging folder itself, so these names unpack in
  // place.
  const std::vector<std::pair<const char*, QByteArray>> accepted = {
      {"./ prefixes", testing::makeTar({{"./", "", 0755},
                                        {"./bin/", "", 0755},
                                        {"./bin/selvane", "s", 0755},
                                        {"./" + longName.substr(0, 20), "short"}})},
      {"GNU long name",
       testing::makeTar({{"././@LongLink", longName + '\0', 0644, 'L'}, {longName.substr(0, 99), "long"}})},
      {"PAX path", testing::makeTar({{"PaxHeader/x", pax, 0644, 'x'}, {longName.substr(0, 99), "long"}})},
      {"PAX global comment",
       testing::makeTar(
           {{"pax_global_header", testing::paxRecord("comment", "0123abcd"), 0644, 'g'}, {"bin/selvane", "s", 0755}})},
  };
  int n = 0;
  for (const auto& [what, tar] : accepted) {
    const fs::path into = dir() / ("ok-" + std::to_string(++n));
    fs::create_directory(into);
    const int fd = ::open(into.c_str(), O_RDONLY | O_DIRECTORY);
    const auto result = extractTar(memorySource(tar), fd);
    ::close(fd);
    EXPECT_TRUE(result) << what;
    // These cases must land under the full long name, not under the truncated 99-character header
    // name.
    if (std::string_view(what).find("long name") != std::string_view::npos || std::string_view(what) == "PAX path") {
      EXPECT_EQ(readFile(into / longName), "long") << what;
    }
  }

  // Each is refused: a path that leaves the folder, a global path, a record length of 99 past the
  // data, a long name with no member, two long names in a row, a 5000-character name over the 4096
  // cap, type 'K', and a regular file named "./".
  const std::vector<std::pair<const char*, QByteArray>> refused = {
      {"GNU long name outside", testing::makeTar({{"././@LongLink", "../escape", 0644, 'L'}, {"x", "1"}})},
      {"GNU long name absolute", testing::makeTar({{"././@LongLink", "/tmp/escape", 0644, 'L'}, {"x", "1"}})},
      {"PAX path inside out",
       testing::makeTar({{"PaxHeader/x", testing::paxRecord("path", "bin/../../escape"), 0644, 'x'}, {"x", "1"}})},
      {"PAX path ./..",
       testing::makeTar({{"PaxHeader/x", testing::paxRecord("path", "./../escape"), 0644, 'x'}, {"x", "1"}})},
      {"PAX global path",
       testing::makeTar({{"pax_global_header", testing::paxRecord("path", "x"), 0644, 'g'}, {"y", "1"}})},
      {"PAX bad length", testing::makeTar({{"PaxHeader/x", "99 path=x\n", 0644, 'x'}, {"x", "1"}})},
      {"long name then the end", testing::makeTar({{"././@LongLink", "x", 0644, 'L'}})},
      {"two long names",
       testing::makeTar({{"././@LongLink", "x", 0644, 'L'}, {"././@LongLink", "y", 0644, 'L'}, {"z", "1"}})},
      {"long long name", testing::makeTar({{"././@LongLink", std::string(5000, 'a'), 0644, 'L'}, {"x", "1"}})},
      {"GNU long link", testing::makeTar({{"././@LongLink", "target", 0644, 'K'}, {"x", "1"}})},
      {"a file named ./", testing::makeTar({{"./", "", 0644, '0'}})},
  };
  for (const auto& [what, tar] : refused) {
    const fs::path into = dir() / ("no-" + std::to_string(++n));
    fs::create_directory(into);
    const int fd = ::open(into.c_str(), O_RDONLY | O_DIRECTORY);
    EXPECT_FALSE(extractTar(memorySource(tar), fd)) << what;
    ::close(fd);
  }
  EXPECT_FALSE(fs::exists(dir().parent_path() / "escape"));
  // A refused escape must not have been created inside the test folder either.
  EXPECT_FALSE(fs::exists(dir() / "escape"));
}

}  // namespace
}  // namespace selvane::update
