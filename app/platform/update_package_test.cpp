/*
 * Tests the update package code inside a QTemporaryDir that each test owns and that is removed
 * with it. The writer must keep a file only when size and digest match, and extractTar must refuse
 * unsafe entries. findSelfContainedInstall must accept only the expected layout, and
 * installPackage must switch current only after a verified unpack. Packages, tars and manifests
 * come from fixture helpers.
 */
#include "platform/update_package.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "update_fixtures.h"

namespace selvane::update {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string rather than an error.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is flushed and closed at the end of the statement, so the bytes are on disk
// before the next line.
void writeFile(const fs::path& path, const QByteArray& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

class UpdatePackage : public ::testing::Test {
 protected:
  QTemporaryDir temp;
  fs::path dir() const { return fs::path(temp.path().toStdString()); }
};

TEST_F(UpdatePackage, KeepsOnlyBytesThatMatchTheSignedSizeAndDigest) {
  const QByteArray package = testing::makePackage("0.3.8");
  const Digest digest = testing::sha256Of(package);
  const auto downloads = (dir() / "downloads").string();
  {
    PackageWriter writer;
    ASSERT_TRUE(writer.open(downloads, "p.tar", static_cast<std::uint64_t>(package.size())));
    // Writing 700 bytes and then the rest shows that the hash spans several write calls.
    ASSERT_TRUE(writer.write(package.constData(), 700));
    ASSERT_TRUE(writer.write(package.constData() + 700, static_cast<std::size_t>(package.size() - 700)));
    const auto kept = writer.finish(digest);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(readFile(*kept), package.toStdString());
    struct stat info{};
    ASSERT_EQ(::stat(kept->c_str(), &info), 0);
    // The kept file is 0600 whatever the process umask.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(digestFile(*kept).value(), digest);
  }
  struct Case {
    const char* what;
    qsizetype sent;
    std::uint64_t expected;
    bool corrupt;
    const char* error;  // empty: the write itself is refused
  };
  const auto size = static_cast<std::uint64_t>(package.size());
  // "short" sends one byte too few and fails in finish on size. "digest" flips one bit at offset
  // 600 and fails on the hash. "longer than signed" expects one byte fewer than sent, so write
  // refuses at once.
  for (const Case c : {Case{"short", package.size() - 1, size, false, "更新包大小与签名信息不符，已删除"},
                       {"digest", package.size(), size, true, "更新包的 SHA-256 与签名信息不符，已删除"},
                       {"longer than signed", package.size(), size - 1, false, ""}}) {
    PackageWriter writer;
    ASSERT_TRUE(writer.open(downloads, "bad.tar", c.expected));
    QByteArray bytes = package.left(c.sent);
    if (c.corrupt) bytes[600] = static_cast<char>(bytes[600] ^ 1);
    const bool wrote = writer.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (*c.error == '\0') {
      EXPECT_FALSE(wrote) << c.what;
      writer.discard();
    } else {
      ASSERT_TRUE(wrote) << c.what;
      const auto kept = writer.finish(digest);
      ASSERT_FALSE(kept) << c.what;
      EXPECT_EQ(kept.error(), c.error);
    }
    // Every failure must leave neither the final name nor the .part behind.
    EXPECT_FALSE(fs::exists(fs::path(downloads) / "bad.tar")) << c.what;
    EXPECT_FALSE(fs::exists(fs::path(downloads) / "bad.tar.part")) << c.what;
  }
}

TEST_F(UpdatePackage, UnpacksOnlyPlainFilesAndFoldersInside) {
  // Each call unpacks into a fresh folder x1, x2 and so on, counted by a static, after rewriting
  // t.tar. It returns the result and the folder together.
  const auto unpack = [&](const QByteArray& tar) {
    static int n = 0;
    const fs::path into = dir() / ("x" + std::to_string(++n));
    fs::create_directory(into);
    writeFile(dir() / "t.tar", tar);
    const int fd = ::open((dir() / "t.tar").c_str(), O_RDONLY);
    auto result = extractTar(fd, into.string());
    ::close(fd);
    return std::pair{result, into};
  };
  const auto [ok, into] = unpack(testing::makePackage("hello"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(readFile(into / "lib/selvane/README"), "hello");
  // The owner execute bit must survive, since installPackage refuses a bin/selvane without it.
  EXPECT_EQ(fs::status(into / "bin/selvane").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  QByteArray cut = testing::makePackage("hello");
  // Removing the last two 512-byte blocks leaves the reader at end of input where a header is
  // expected.
  cut.chop(1024);  // the end marker
  QByteArray badSum = testing::makePackage("hello");
  // Changing a header byte without updating its checksum field makes the stored sum disagree.
  badSum[0] = 'c';
  struct Case {
    const char* what;
    QByteArray tar;
  };
  // Each case takes one refusal path: a name climbing out, an absolute name, a link, a device, a
  // repeated name, a cut stream or a bad checksum.
  const std::vector<Case> cases = {
      {"parent folder", testing::makeTar({{"../escape", "x"}})},
      {"inner parent", testing::makeTar({{"bin/../../escape", "x"}})},
      {"absolute", testing::makeTar({{"/tmp/escape", "x"}})},
      {"symbolic link", testing::makeTar({{"bin/selvane", "", 0777, '2'}})},
      {"hard link", testing::makeTar({{"bin/selvane", "", 0755, '1'}})},
      {"device", testing::makeTar({{"dev", "", 0644, '3'}})},
      {"name twice", testing::makeTar({{"a", "1"}, {"a", "2"}})},
      {"no end marker", cut},
      {"bad checksum", badSum},
  };
  for (const auto& c : cases) {
    const auto [result, folder] = unpack(c.tar);
    EXPECT_FALSE(result) << c.what;
  }
  EXPECT_FALSE(fs::exists(dir().parent_path() / "escape"));
}

// Lays out <root>/versions/<folder>/bin/selvane and <root>/current as an install would.
fs::path makeInstall(const fs::path& root, const std::string& folder) {
  fs::create_directories(root / "versions" / folder / "bin");
  // Mode 0750 gives owner all and group read and execute, with no write for group or others, as
  // the 022 check demands.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  writeFile(root / "versions" / folder / "bin/selvane", "old");
  // The relative target "versions/<folder>" is the only form the lookup accepts.
  fs::create_symlink("versions/" + folder, root / "current");
  return root / "versions" / folder / "bin/selvane";
}

TEST_F(UpdatePackage, FindsOnlyASelfContainedInstall) {
  const fs::path exe = makeInstall(dir() / "opt", "0.3.7-aaaa");
  const auto found = findSelfContainedInstall(exe.string());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, (dir() / "opt").string());
  EXPECT_EQ(found->folder, "0.3.7-aaaa");

  // /usr/bin/selvane fails the versions/<folder>/bin layout, and a relative path fails the
  // absolute test.
  EXPECT_FALSE(findSelfContainedInstall("/usr/bin/selvane"));
  EXPECT_FALSE(findSelfContainedInstall("relative/versions/a/bin/selvane"));
  fs::create_directories(dir() / "opt/versions/other/bin");
  // other/bin exists, but current names 0.3.7-aaaa.
  EXPECT_FALSE(findSelfContainedInstall((dir() / "opt/versions/other/bin/selvane").string()))
      << "not the folder current points at";
  // Adding write for others to the root trips the 022 mask.
  fs::permissions(dir() / "opt", fs::perms::others_write, fs::perm_options::add);
  EXPECT_FALSE(findSelfContainedInstall(exe.string())) << "writable by others";
}

TEST_F(UpdatePackage, InstallSwitchesCurrentOnlyAfterAVerifiedUnpack) {
  const fs::path root = dir() / "opt";
  const auto install = findSelfContainedInstall(makeInstall(root, "0.3.7-aaaa").string()).value();
  const QByteArray package = testing::makePackage("new");
  const Manifest manifest = testing::manifestFor("0.3.8", package, "https://x.test/p.tar");
  writeFile(dir() / "p.tar", package);

  const auto folder = installPackage(install, (dir() / "p.tar").string(), manifest);
  ASSERT_TRUE(folder) << folder.error();
  // The folder is the version plus a random tag, so only the prefix is known.
  EXPECT_TRUE(folder->starts_with("0.3.8-"));
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / *folder);
  EXPECT_EQ(readFile(root / "current/lib/selvane/README"), "new");
  EXPECT_EQ(readFile(root / "versions/0.3.7-aaaa/bin/selvane"), "old") << "the running version stays";

  // A package changed after its download, or one without the program, leaves current alone.
  const auto before = fs::read_symlink(root / "current");
  QByteArray changed = package;
  // One bit is flipped in bytes whose manifest was made for the original, so the size matches but
  // the digest does not.
  changed[700] = static_cast<char>(changed[700] ^ 1);
  writeFile(dir() / "changed.tar", changed);
  EXPECT_EQ(installPackage(install, (dir() / "changed.tar").string(), manifest).error(),
            "更新包的 SHA-256 与签名信息不符");
  // A tar holding only a lib/ folder hashes correctly but has no bin/selvane, so the install fails
  // after the check.
  const QByteArray empty = testing::makeTar({{"lib/", ""}});
  writeFile(dir() / "empty.tar", empty);
  EXPECT_FALSE(installPackage(install, (dir() / "empty.tar").string(),
                              testing::manifestFor("0.3.9", empty, "https://x.test/p.tar")));
  EXPECT_EQ(fs::read_symlink(root / "current"), before);
  std::size_t folders = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root / "versions")) ++folders;
  // versions holds only the old folder and the one installed, with no .staging- folder left.
  EXPECT_EQ(folders, 2u) << "no staging folder is left behind";
}

}  // namespace
}  // namespace selvane::update
