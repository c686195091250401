/*
 * Tests the update package flow on real files under a per-test folder. packageWriter streams a
 * download into a private, locked folder and keeps it only when its size and SHA-256 match.
 * findSelfContainedInstall recognises the versions/<folder> plus `current` layout, and
 * installPackage unpacks a verified package into versions/, switches `current` and prunes old
 * folders. Packages come from the fixture helpers and installs from makeInstall; results are
 * checked on disk through link targets, folder listings, modes and contents. Several tests take
 * flock locks or rewrite a file mid-read themselves, acting as a second instance or a concurrent
 * writer.
 */
#include "platform/update/update_package.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "update_fixtures.h"

namespace selvane::update {
namespace {

namespace fs = std::filesystem;

using testing::readFile;

// Narrows the mode to 0600 after writing: the ofstream's mode depends on the umask, and
// installPackage refuses a package with any group or other write bit.
void writeFile(const fs::path& path, const QByteArray& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

// Every folder and file below root with its permission bits (set-id bits included).
std::map<std::string, unsigned> modesBelow(const fs::path& root) {
  // Keys are paths relative to root, with folders ending in "/", so a folder and a file of one
  // name stay distinct; lstat makes a link report its own mode, not its target's.
  std::map<std::string, unsigned> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    out[fs::relative(entry.path(), root).string() + (S_ISDIR(info.st_mode) ? "/" : "")] = info.st_mode & 07777;
  }
  return out;
}

// Each test builds everything under dir(), the fixture's folder.
class UpdatePackage : public testing::temporaryFolderTest {};

// A good package is kept and rehashed to the signed digest; each bad case then leaves neither its
// final name nor a ".part" name behind.
TEST_F(UpdatePackage, KeepsOnlyBytesThatMatchTheSignedSizeAndDigest) {
  const QByteArray package = testing::makePackage("0.3.8");
  const sha256Digest digest = testing::sha256Of(package);
  const auto downloads = (dir() / "downloads").string();
  {
    packageWriter writer;
    ASSERT_TRUE(writer.open(downloads, "p.tar", static_cast<std::uint64_t>(package.size())));
    // Splitting the bytes at 700 checks that the running hash carries across separate write calls.
    ASSERT_TRUE(writer.write(package.constData(), 700));
    ASSERT_TRUE(writer.write(package.constData() + 700, static_cast<std::size_t>(package.size() - 700)));
    const auto kept = writer.finish(digest);
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(readFile(*kept), package.toStdString());
    struct stat info {};
    ASSERT_EQ(::stat(kept->c_str(), &info), 0);
    // The kept file is 0600 whatever the process umask is.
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
  // Three ways to fail: one byte short (size check in finish), one bit flipped at offset 600 (same
  // size, so only the digest differs), and an expected size one below what is sent, so write
  // refuses the last byte.
  for (const Case c : {Case{"short", package.size() - 1, size, false, "更新包大小与签名信息不符，已删除"},
                       {"digest", package.size(), size, true, "更新包的 SHA-256 与签名信息不符，已删除"},
                       {"longer than signed", package.size(), size - 1, false, ""}}) {
    packageWriter writer;
    ASSERT_TRUE(writer.open(downloads, "bad.tar", c.expected));
    QByteArray bytes = package.left(c.sent);
    // Flipping a single bit keeps the length equal to the signed size, so only the digest
    // comparison can catch it.
    if (c.corrupt) bytes[600] = static_cast<char>(bytes[600] ^ 1);
    const bool wrote = writer.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // An empty error marks the case where write itself answers false; the writer is then discarded
    // rather than finished.
    if (*c.error == '\0') {
      EXPECT_FALSE(wrote) << c.what;
      writer.discard();
    } else {
      ASSERT_TRUE(wrote) << c.what;
      const auto kept = writer.finish(digest);
      ASSERT_FALSE(kept) << c.what;
      EXPECT_EQ(kept.error().message, c.error);
    }
    // After any failure no file of the writer's stays under either name, since its partial file is
    // unnamed or removed.
    EXPECT_FALSE(fs::exists(fs::path(downloads) / "bad.tar")) << c.what;
    EXPECT_FALSE(fs::exists(fs::path(downloads) / "bad.tar.part")) << c.what;
  }
}

// What versions/ holds but the install lock.
std::set<std::string> versionFolders(const fs::path& root) {
  // Skips .install-lock so the count covers only version and staging folders.
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(root / "versions")) {
    if (entry.path().filename() != ".install-lock") out.insert(entry.path().filename());
  }
  return out;
}

// Lays out <root>/versions/<folder>/bin/selvane and <root>/current as an install would.
fs::path makeInstall(const fs::path& root, const std::string& folder) {
  // The root ends up 0750: group may read but not write, which findSelfContainedInstall still
  // accepts, while others' write is refused (checked below).
  fs::create_directories(root / "versions" / folder / "bin");
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // "old" lets later checks prove the running version's executable is never overwritten.
  writeFile(root / "versions" / folder / "bin/selvane", "old");
  // A relative link "versions/<folder>", the form an install itself writes.
  fs::create_symlink("versions/" + folder, root / "current");
  return root / "versions" / folder / "bin/selvane";
}

TEST_F(UpdatePackage, FindsOnlyASelfContainedInstall) {
  const fs::path exe = makeInstall(dir() / "opt", "0.3.7-aaaa");
  // All three fields come from the executable path; with `current` leading to the running folder,
  // folder and current agree.
  const auto found = findSelfContainedInstall(exe.string());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, (dir() / "opt").string());
  EXPECT_EQ(found->folder, "0.3.7-aaaa");
  EXPECT_EQ(found->current, "0.3.7-aaaa");

  // Neither a path outside any versions/ layout nor a relative path counts as an install.
  EXPECT_FALSE(findSelfContainedInstall("/usr/bin/selvane"));
  EXPECT_FALSE(findSelfContainedInstall("relative/versions/a/bin/selvane"));
  // Run from a folder current no longer leads to, since another install switched it: still this
  // program's install, whose own install then refuses to switch current on.
  const auto repoint = [&](const char* target) {
    fs::remove(dir() / "opt/current");
    fs::create_symlink(target, dir() / "opt/current");
  };
  fs::create_directories(dir() / "opt/versions/0.3.8-0123abcd/bin");
  repoint("versions/0.3.8-0123abcd");
  // `current` now leads to another well-formed folder: the install is still found, and `current`
  // reports the running folder, so a later installPackage sees the link moved and refuses to
  // switch it.
  const auto behind = findSelfContainedInstall(exe.string());
  ASSERT_TRUE(behind);
  EXPECT_EQ(behind->folder, "0.3.7-aaaa");
  EXPECT_EQ(behind->current, "0.3.7-aaaa");
  // current leading anywhere an install never leads it: not an install this program may switch.
  for (const char* target : {"versions/mine", "/usr/lib/selvane", "versions/0.3.8-0123abcd/bin",
                             "../opt/versions/0.3.8-0123abcd", "versions/0.3.8-0123ABCD"}) {
    repoint(target);
    EXPECT_FALSE(findSelfContainedInstall(exe.string())) << target;
  }
  repoint("versions/0.3.7-aaaa");
  // The same layout stops counting once others may write into the root.
  fs::permissions(dir() / "opt", fs::perms::others_write, fs::perm_options::add);
  EXPECT_FALSE(findSelfContainedInstall(exe.string())) << "writable by others";
}

TEST_F(UpdatePackage, InstallSwitchesCurrentOnlyAfterAVerifiedUnpack) {
  const fs::path root = dir() / "opt";
  // value() assumes makeInstall's layout is accepted, as the test above checks.
  auto install = findSelfContainedInstall(makeInstall(root, "0.3.7-aaaa").string()).value();
  const QByteArray package = testing::makePackage("new");
  // The manifest matches these bytes, as the successful install below shows.
  const releaseManifest manifest = testing::manifestFor("0.3.8", package, "https://x.test/p.tar");
  writeFile(dir() / "p.tar", package);

  const auto folder = installPackage(install, (dir() / "p.tar").string(), manifest);
  ASSERT_TRUE(folder) << folder.error().message;
  // The new folder is named after the manifest's version with a suffix.
  EXPECT_TRUE(folder->starts_with("0.3.8-"));
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / *folder);
  // makePackage puts its argument into lib/selvane/README, so "new" proves `current` leads to the
  // unpacked package.
  EXPECT_EQ(readFile(root / "current/lib/selvane/README"), "new");
  EXPECT_EQ(readFile(root / "versions/0.3.7-aaaa/bin/selvane"), "old") << "the running version stays";

  // A package changed after its download, or one without the program, leaves current alone.
  install.current = *folder;  // as the service keeps it after its own install
  const auto before = fs::read_symlink(root / "current");
  QByteArray changed = package;
  // Flipping one bit at 700 keeps the size signed, so the refusal must come from the digest.
  changed[700] = static_cast<char>(changed[700] ^ 1);
  writeFile(dir() / "changed.tar", changed);
  EXPECT_EQ(installPackage(install, (dir() / "changed.tar").string(), manifest).error().message,
            "更新包的 SHA-256 与签名信息不符");
  // This tar holds only lib/, no bin/selvane, so it is refused even though its own manifest for
  // 0.3.9 matches it.
  const QByteArray empty = testing::makeTar({{"lib/", ""}});
  writeFile(dir() / "empty.tar", empty);
  EXPECT_FALSE(installPackage(install, (dir() / "empty.tar").string(),
                              testing::manifestFor("0.3.9", empty, "https://x.test/p.tar")));
  EXPECT_EQ(fs::read_symlink(root / "current"), before);
  // Two means the running 0.3.7 folder and the first install; the two failed installs left no
  // staging folder.
  EXPECT_EQ(versionFolders(root).size(), 2u) << "no staging folder is left behind";
}

// With umask 0 the tar's own modes would show through; the installer must set 0755 or 0644 itself
// and drop set-id and sticky bits.
TEST_F(UpdatePackage, InstallsWithExplicitModesWhateverTheUmask) {
  const fs::path root = dir() / "opt";
  const auto install = findSelfContainedInstall(makeInstall(root, "0.3.7-aaaa").string()).value();
  // umask returns the previous mask, which Restore puts back when the test leaves, even through a
  // failed ASSERT.
  const mode_t umask = ::umask(0);
  struct Restore {
    mode_t mask;
    ~Restore() { ::umask(mask); }
  } restore{umask};
  // Modes include world-writable 0777 and 0666, setuid and setgid 06777, and sticky 01777, none of
  // which may reach disk.
  const QByteArray package = testing::makeTar({{"bin/", "", 0777},
                                               {"bin/selvane", "#!/bin/sh\n", 0777},
                                               {"bin/helper", "x", 06777},
                                               {"lib/selvane/data/README", "r", 0666},
                                               {"lib/selvane/libj2kbridge.so", "elf", 0644},
                                               {"share/", "", 01777}});
  const releaseManifest manifest = testing::manifestFor("0.3.8", package, "https://x.test/p.tar");
  packageWriter writer;
  ASSERT_TRUE(writer.open((dir() / "downloads").string(), "p.tar", manifest.size));
  ASSERT_TRUE(writer.write(package.constData(), static_cast<std::size_t>(package.size())));
  const auto kept = writer.finish(manifest.sha256);
  ASSERT_TRUE(kept) << kept.error().message;
  // After finish the folder lists only the kept file at 0600, and the folder itself is 0700.
  EXPECT_EQ(modesBelow(dir() / "downloads"), (std::map<std::string, unsigned>{{"p.tar", 0600}}));
  EXPECT_EQ(fs::status(dir() / "downloads").permissions(), fs::perms::owner_all);

  const auto folder = installPackage(install, *kept, manifest);
  ASSERT_TRUE(folder) << folder.error().message;
  // The new version folder is 0755, not the 0777 an empty umask would allow.
  EXPECT_EQ(fs::status(root / "versions" / *folder).permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
  // lib/ and lib/selvane/ appear though the tar has no entry for them; executables become 0755
  // (06777 included), other files 0644, every folder 0755.
  const std::map<std::string, unsigned> expected = {{"bin/", 0755},
                                                    {"bin/selvane", 0755},
                                                    {"bin/helper", 0755},
                                                    {"lib/", 0755},
                                                    {"lib/selvane/", 0755},
                                                    {"lib/selvane/data/", 0755},
                                                    {"lib/selvane/data/README", 0644},
                                                    {"lib/selvane/libj2kbridge.so", 0644},
                                                    {"share/", 0755}};
  EXPECT_EQ(modesBelow(root / "versions" / *folder), expected);
}

// Each case spoils either the package file or its folder; installPackage must refuse with the
// matching error and leave `current` alone.
TEST_F(UpdatePackage, InstallsOnlyTheUsersOwnPackageFromAPrivateFolder) {
  const fs::path root = dir() / "opt";
  const auto install = findSelfContainedInstall(makeInstall(root, "0.3.7-aaaa").string()).value();
  const QByteArray package = testing::makePackage("new");
  const releaseManifest manifest = testing::manifestFor("0.3.8", package, "https://x.test/p.tar");
  const fs::path downloads = dir() / "downloads";
  // The two messages most cases expect, held once so each case shows which check refused it.
  const std::string notOwn = "更新包不是本用户专有的普通文件";
  const std::string notPrivate = "更新包的保存目录不是本用户专有的目录（须为 0700）";
  struct Case {
    const char* what;
    std::function<void(const fs::path& package)> change;
    std::string error;
  };
  std::vector<Case> cases = {
      {"a second link", [](const fs::path& p) { fs::create_hard_link(p, p.parent_path() / "other"); }, notOwn},
      {"group writable", [](const fs::path& p) { fs::permissions(p, fs::perms::group_write, fs::perm_options::add); },
       notOwn},
      {"others writable", [](const fs::path& p) { fs::permissions(p, fs::perms::others_write, fs::perm_options::add); },
       notOwn},
      {"a link to the package",
       [](const fs::path& p) {
         // The package name becomes a link to the real file; the installer reads without following
         // it, so it fails at reading.
         fs::rename(p, p.parent_path() / "real");
         fs::create_symlink("real", p);
       },
       "无法读取更新包"},
      {"folder open to the group",
       [](const fs::path& p) {
         // Group read and exec on the download folder make it no longer private.
         fs::permissions(p.parent_path(), fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
       },
       notPrivate},
  };
  // chown to another uid needs root, so these two cases run only as root.
  if (::geteuid() == 0) {
    cases.push_back(
        {"another user's file", [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0); }, notOwn});
    cases.push_back({"another user's folder",
                     [](const fs::path& p) { ASSERT_EQ(::chown(p.parent_path().c_str(), 65534, 65534), 0); },
                     notPrivate});
  }
  const auto before = fs::read_symlink(root / "current");
  for (const auto& c : cases) {
    // Each case starts from a freshly made private folder with an untouched package.
    fs::remove_all(downloads);
    const auto folder = openPrivateFolder(downloads.string());
    ASSERT_TRUE(folder) << folder.error().message;
    writeFile(downloads / "p.tar", package);
    c.change(downloads / "p.tar");
    const auto installed = installPackage(install, (downloads / "p.tar").string(), manifest);
    ASSERT_FALSE(installed) << c.what;
    EXPECT_EQ(installed.error().message, c.error) << c.what;
  }
  EXPECT_EQ(fs::read_symlink(root / "current"), before);
  fs::remove_all(downloads);
  writeFile(dir() / "p.tar", package);
  // A package directly in dir() installs, so the fixture's folder passes the same private-folder
  // check.
  EXPECT_TRUE(installPackage(install, (dir() / "p.tar").string(), manifest)) << "the private folder as it is";

  // The download folder itself: refused unless private, created private.
  const fs::path shared = dir() / "shared";
  fs::create_directory(shared);
  // Owner all plus others' exec only (0701) is already refused as not private.
  fs::permissions(shared, fs::perms::owner_all | fs::perms::others_exec);
  packageWriter writer;
  EXPECT_EQ(writer.open(shared.string(), "p.tar", 1).error().message, notPrivate);
  // dir()/linked is a link to a real folder; opening through it fails since openPrivateFolder
  // refuses links.
  fs::create_directory_symlink(downloads.parent_path() / "opt", dir() / "linked");
  EXPECT_FALSE(writer.open((dir() / "linked").string(), "p.tar", 1));
}

// A 24 MiB filler keeps the read long enough for a concurrent write to land mid-install.
TEST_F(UpdatePackage, UnpacksTheVeryBytesItHashes) {
  // A large package whose program is changed the moment the installer starts reading: what is
  // installed is what was hashed, or nothing.
  const std::string good = "#!/bin/sh\necho good\n", evil = "#!/bin/sh\necho evil\n";
  const QByteArray package = testing::makeTar({{"bin/", "", 0755},
                                               {"bin/selvane", good, 0755},
                                               {"lib/selvane/libj2kbridge.so", "elf"},
                                               {"lib/filler", std::string(24 << 20, 'f')}});
  const releaseManifest manifest = testing::manifestFor("0.3.8", package, "https://x.test/p.tar");
  const fs::path root = dir() / "opt";
  const auto install = findSelfContainedInstall(makeInstall(root, "0.3.7-aaaa").string()).value();
  const fs::path path = dir() / "p.tar";
  writeFile(path, package);
  // Offset of the program's bytes in the tar; above zero because a header precedes them.
  const qsizetype at = package.indexOf(QByteArray::fromStdString(good));
  ASSERT_GT(at, 0);

  const int watch = ::inotify_init1(IN_CLOEXEC);
  // IN_ACCESS fires on the first read of the package by any process.
  ASSERT_GE(::inotify_add_watch(watch, path.c_str(), IN_ACCESS), 0);
  std::thread changer([&] {
    char event[sizeof(inotify_event) + 256];
    // Blocks until that first read, then overwrites the good script with the evil one, which has
    // the same length so the size check still passes.
    if (::read(watch, event, sizeof event) <= 0) return;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ::pwrite(fd, evil.data(), evil.size(), at);
    ::close(fd);
  });
  const auto installed = installPackage(install, path.string(), manifest);
  (void)digestFile(path.string());  // a read of our own, so that the changer never waits for ever
  changer.join();
  ::close(watch);
  // Timing decides which branch runs; either the good program is installed, or the digest check
  // refuses and `current` stays on the running version. The evil script is never installed.
  if (installed) {
    EXPECT_EQ(readFile(root / "current/bin/selvane"), good);
  } else {
    EXPECT_EQ(installed.error().message, "更新包的 SHA-256 与签名信息不符");
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/0.3.7-aaaa"));
  }
}

}  // namespace
}  // namespace selvane::update

namespace selvane::update {
namespace {

// The descriptor this process holds on an unnamed file in folder, as /proc shows it.
int unnamedFileIn(const fs::path& folder) {
  // Scans this process's descriptors; an unnamed or removed file reads as a path under folder
  // ending in " (deleted)". Answers the first such descriptor, or -1.
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with(folder.string() + "/") && target.ends_with(" (deleted)"))
      return std::stoi(entry.path().filename().string());
  }
  return -1;
}

// Two writers on one folder exclude each other for the whole download and install, and neither
// touches names it did not make.
TEST_F(UpdatePackage, EachWriterKeepsToItsOwnFile) {
  const QByteArray package = testing::makePackage("0.3.8");
  const auto size = static_cast<std::uint64_t>(package.size());
  const fs::path downloads = dir() / "downloads";
  const auto made = openPrivateFolder(downloads.string());
  ASSERT_TRUE(made) << made.error().message;
  // Another writer's names, and a link a stranger left: none of them is touched.
  writeFile(downloads / "p.tar.part", "someone else's");
  writeFile(downloads / "p.tar.new", "someone else's");
  fs::create_symlink("/etc/passwd", downloads / ".p.tar.part");

  packageWriter first;
  // open takes the folder lock, so from here until discard a second writer is refused.
  ASSERT_TRUE(first.open(downloads.string(), "p.tar", size));
  ASSERT_TRUE(first.write(package.constData(), 1000));
  packageWriter second;
  const auto refused = second.open(downloads.string(), "p.tar", size);
  ASSERT_FALSE(refused) << "the folder is locked for the whole download";
  EXPECT_EQ(refused.error().message, "另一个 Selvane 正在下载或安装更新");
  ASSERT_TRUE(first.write(package.constData() + 1000, static_cast<std::size_t>(package.size() - 1000)));
  const auto kept = first.finish(testing::sha256Of(package));
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(readFile(*kept), package.toStdString());
  // finish keeps the folder locked, since the kept package still awaits its install.
  EXPECT_FALSE(second.open(downloads.string(), "p.tar", size)) << "still locked until the install is done";
  // discard releases the lock but does not remove the finished package, as the last check shows.
  first.discard();
  EXPECT_TRUE(second.open(downloads.string(), "p.tar", size));
  second.discard();
  EXPECT_EQ(readFile(downloads / "p.tar.part"), "someone else's");
  EXPECT_EQ(readFile(downloads / "p.tar.new"), "someone else's");
  EXPECT_TRUE(fs::is_symlink(downloads / ".p.tar.part"));
  EXPECT_EQ(readFile(*kept), package.toStdString()) << "a discarded writer removes nothing it did not make";

  // Bytes changed on disk after they were hashed in passing are caught by the final read.
  packageWriter third;
  // The third writer's bytes are hashed as they are written; the change below comes after that.
  ASSERT_TRUE(third.open(downloads.string(), "q.tar", size));
  ASSERT_TRUE(third.write(package.constData(), static_cast<std::size_t>(package.size())));
  const int own = unnamedFileIn(downloads);
  ASSERT_GE(own, 0) << "the partial file has no name";
  // Reopening through /proc gives a separate descriptor on the same unnamed file, so the write
  // bypasses the writer entirely.
  const int changer = ::open(("/proc/self/fd/" + std::to_string(own)).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(changer, 0);
  ASSERT_EQ(::pwrite(changer, "X", 1, 700), 1);
  ::close(changer);
  // finish rereads the file through its own descriptor, so the byte changed after hashing makes
  // the digest differ and nothing is named q.tar.
  const auto changed = third.finish(testing::sha256Of(package));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message, "更新包的 SHA-256 与签名信息不符，已删除");
  EXPECT_FALSE(fs::exists(downloads / "q.tar"));
}

TEST_F(UpdatePackage, ADownloadRemovesWhatKilledOnesLeftAndReplacesNothing) {
  const QByteArray package = testing::makePackage("0.3.8");
  const auto size = static_cast<std::uint64_t>(package.size());
  const fs::path downloads = dir() / "downloads";
  ASSERT_TRUE(openPrivateFolder(downloads.string()));
  // The 16-character tag of the temporaries a download makes.
  const std::string tag(16, 'a');
  // A kill after the package was named and before the install returned, or during a download.
  const std::set<std::string> left = {"selvane-0.3.8-linux-amd64.tar", "selvane-0.3.6-linux-amd64.tar",
                                      ".selvane-0.3.6-linux-amd64.tar." + tag + ".part",
                                      ".selvane-0.3.8-linux-amd64.tar." + tag + ".new"};
  // Names no download makes, and a link and a folder under a package's name.
  const std::set<std::string> foreign = {"notes.txt",
                                         "selvane-0.3.6-linux-amd64.tar.bak",
                                         "selvane-backup-linux-amd64.tar",
                                         "selvane-0.3.6-linux-arm64.tar",
                                         ".selvane-0.3.6-linux-amd64.tar.part",
                                         ".selvane-0.3.6-linux-amd64.tar.AAAAAAAAAAAAAAAA.part",
                                         "selvane-0.3.5-linux-amd64.tar",
                                         "selvane-0.3.4-linux-amd64.tar"};
  for (const std::string& name : left) writeFile(downloads / name, "left");
  for (const std::string& name : foreign) {
    if (name == "selvane-0.3.5-linux-amd64.tar") {
      fs::create_directory(downloads / name);
      writeFile(downloads / name / "inside", "mine");
    } else if (name == "selvane-0.3.4-linux-amd64.tar") {
      writeFile(dir() / "outside", "mine");
      fs::create_symlink(dir() / "outside", downloads / name);
    } else {
      writeFile(downloads / name, "mine");
    }
  }
  const auto entries = [&] {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(downloads)) out.insert(entry.path().filename());
    return out;
  };

  packageWriter writer;
  ASSERT_TRUE(writer.open(downloads.string(), packageFileName("0.3.8"), size));
  // open removed every leftover and nothing foreign; the writer's own file does not appear because
  // it has no name yet.
  EXPECT_EQ(entries(), foreign);
  ASSERT_TRUE(writer.write(package.constData(), static_cast<std::size_t>(package.size())));
  const auto kept = writer.finish(testing::sha256Of(package));
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(readFile(*kept), package.toStdString());
  // Discarding after finish keeps the file and releases the folder, so the same writer can open
  // again.
  writer.discard();
  EXPECT_EQ(readFile(downloads / "selvane-0.3.5-linux-amd64.tar/inside"), "mine");
  EXPECT_EQ(readFile(dir() / "outside"), "mine");

  // A file that takes the name while the download runs is not this writer's: it is not replaced.
  ASSERT_TRUE(writer.open(downloads.string(), packageFileName("0.3.9"), size));
  // Opening for 0.3.9 removes the 0.3.8 package this writer kept just before.
  EXPECT_FALSE(fs::exists(*kept)) << "the earlier package goes when the next download starts";
  // A file of someone else's appears under the final name during the download.
  writeFile(downloads / packageFileName("0.3.9"), "someone's");
  ASSERT_TRUE(writer.write(package.constData(), static_cast<std::size_t>(package.size())));
  const auto refused = writer.finish(testing::sha256Of(package));
  ASSERT_FALSE(refused);
  // finish refuses rather than replace that file, and the stranger's contents stay.
  EXPECT_EQ(refused.error().message, "无法保存更新包");
  EXPECT_EQ(readFile(downloads / packageFileName("0.3.9")), "someone's");
  auto expected = foreign;
  expected.insert(packageFileName("0.3.9"));
  // Foreign names plus the stranger's file, and nothing else: the refused writer's file went with
  // it.
  EXPECT_EQ(entries(), expected) << "nothing of the refused writer's stays";
}

TEST_F(UpdatePackage, InstallsWhatGnuTarMakes) {
  if (::access("/usr/bin/tar", X_OK) != 0) GTEST_SKIP() << "no tar";
  const fs::path tree = dir() / "tree";
  // Past ustar's 100-byte name: GNU writes a long-name record, PAX a path record, ustar a prefix.
  const std::string deep = "lib/selvane/" + std::string(90, 'd');
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / deep);
  writeFile(tree / "bin/selvane", "#!/bin/sh\n");
  // bin/selvane is 0700, an executable with no group or other bits.
  fs::permissions(tree / "bin/selvane", fs::perms::owner_all);
  writeFile(tree / "lib/selvane/libj2kbridge.so", "elf");
  writeFile(tree / deep / "notes.txt", "deep");
  const fs::path root = dir() / "opt";
  auto install = findSelfContainedInstall(makeInstall(root, "0.3.7-aaaa").string()).value();
  for (const char* format : {"gnu", "pax", "ustar"}) {
    const fs::path tar = dir() / (std::string(format) + ".tar");
    const std::string command =
        "tar --format=" + std::string(format) + " -C '" + tree.string() + "' -cf '" + tar.string() + "' . 2>/dev/null";
    // Runs tar from inside the tree so members are named relative to it; paths are quoted for the
    // shell.
    ASSERT_EQ(std::system(command.c_str()), 0) << format;
    const QByteArray bytes = QByteArray::fromStdString(readFile(tar));
    // Narrowed to 0600, since installPackage refuses a package file with group or other write
    // bits.
    fs::permissions(tar, fs::perms::owner_read | fs::perms::owner_write);
    const auto folder = installPackage(install, tar.string(), testing::manifestFor("0.3.8", bytes, "https://x.test/"));
    ASSERT_TRUE(folder) << format << ": " << folder.error().message;
    EXPECT_EQ(readFile(root / "versions" / *folder / deep / "notes.txt"), "deep") << format;
    // The next format's install may switch only from the folder `current` now leads to.
    install.current = *folder;
  }
}

TEST_F(UpdatePackage, RefusesAPackageWithoutTheDecoderOrPastItsExpiry) {
  const fs::path root = dir() / "opt";
  const auto install = findSelfContainedInstall(makeInstall(root, "0.3.7-aaaa").string()).value();
  // Two packages with a program but no decoder: one lacks the file, the other has a folder at its
  // path.
  const QByteArray noBridge = testing::makeTar({{"bin/selvane", "#!/bin/sh\n", 0755}, {"lib/selvane/README", "r"}});
  const QByteArray linkedBridge =
      testing::makeTar({{"bin/selvane", "#!/bin/sh\n", 0755}, {"lib/selvane/libj2kbridge.so/", "", 0755}});
  const QByteArray good = testing::makePackage("new");
  auto expired = testing::manifestFor("0.3.8", good, "https://x.test/p.tar", 7200);
  // A manifest that was valid when checked but expires one second before the install.
  expired.expires = testing::secondsAgo(1);
  struct Case {
    const char* what;
    QByteArray package;
    releaseManifest manifest;
    const char* error;
  };
  for (const Case& c :
       {Case{"no decoder", noBridge, testing::manifestFor("0.3.8", noBridge, "https://x.test/p.tar"),
             "更新包中没有 lib/selvane/libj2kbridge.so"},
        {"a folder in its place", linkedBridge, testing::manifestFor("0.3.8", linkedBridge, "https://x.test/p.tar"),
         "更新包中没有 lib/selvane/libj2kbridge.so"},
        {"expired since the check", good, expired, "更新信息已过期，请重新检查更新"}}) {
    writeFile(dir() / "p.tar", c.package);
    const auto installed = installPackage(install, (dir() / "p.tar").string(), c.manifest);
    ASSERT_FALSE(installed) << c.what;
    EXPECT_EQ(installed.error().message, c.error) << c.what;
    // Whatever the refusal, `current` still leads to the running folder.
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/0.3.7-aaaa")) << c.what;
  }
  // Refused installs leave no staging folder in versions/.
  EXPECT_EQ(versionFolders(root), std::set<std::string>{"0.3.7-aaaa"});
}

TEST_F(UpdatePackage, InstallsClearLeftoversAndKeepOnlyCurrentAndRunning) {
  const fs::path root = dir() / "opt";
  auto install = findSelfContainedInstall(makeInstall(root, "0.3.7-aaaa").string()).value();
  // Plants what an interrupted install leaves: a staging folder with contents and a .current-<8
  // hex> link beside `current`.
  const auto leave = [&] {
    fs::create_directories(root / "versions/.staging-0.3.9-deadbeef/lib");
    writeFile(root / "versions/.staging-0.3.9-deadbeef/lib/big", QByteArray(4096, 'b'));
    fs::create_symlink("versions/0.3.9-deadbeef", root / ".current-deadbeef");
  };
  // Names no install makes, whatever they look like: the user's own, never removed.
  const std::set<std::string> foreignFolders = {
      "backup-of-0.3.6", "0.3.6",        "0.3.6-old",     "0.3.6-DEADBEEF",
      "0.3.6-deadbeef0", "x.y-deadbeef", ".staging-mine", ".staging-0.3.6-dead"};
  for (const std::string& name : foreignFolders) {
    fs::create_directories(root / "versions" / name);
    writeFile(root / "versions" / name / "notes.txt", "mine");
  }
  fs::create_symlink("versions/backup-of-0.3.6", root / ".current-mine");
  const auto withForeign = [&](std::set<std::string> names) {
    names.insert(foreignFolders.begin(), foreignFolders.end());
    return names;
  };
  const auto entries = [&](const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename());
    return out;
  };
  // Two install-shaped old folders; removeInstallLeftovers keeps them, and only the first install
  // below prunes them.
  fs::create_directories(root / "versions/0.3.5-0123abcd/bin");
  fs::create_directories(root / "versions/0.3.6-4567cdef/bin");
  leave();

  // Another instance installing holds the install lock, and an earlier release versions/: the
  // staging folder is not taken from under either.
  {
    // Holds .install-lock exclusively on its own descriptor; flock conflicts between separate
    // opens even in one process, as with another instance.
    const int versions = ::open((root / "versions").c_str(), O_RDONLY | O_DIRECTORY);
    const auto lockFile = openOwnLockFile(versions, (root / "versions").string(), ".install-lock");
    ASSERT_TRUE(lockFile) << lockFile.error().message;
    ASSERT_EQ(::flock(lockFile->get(), LOCK_EX | LOCK_NB), 0);
    // With the install lock held, the clean-up answers false and removes nothing, and
    // installPackage refuses at once.
    EXPECT_FALSE(removeInstallLeftovers(install));
    EXPECT_TRUE(fs::exists(root / "versions/.staging-0.3.9-deadbeef"));
    const QByteArray package = testing::makePackage("new");
    writeFile(dir() / "p.tar", package);
    EXPECT_EQ(installPackage(install, (dir() / "p.tar").string(),
                             testing::manifestFor("0.3.8", package, "https://x.test/p.tar"))
                  .error()
                  .message,
              "另一个 Selvane 正在安装更新");
    ::close(versions);
  }
  {
    // Only versions/ itself is locked, as an earlier release unpacking would: the clean-up runs
    // but leaves staging folders.
    const int versions = ::open((root / "versions").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(versions, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(removeInstallLeftovers(install));
    EXPECT_TRUE(fs::exists(root / "versions/.staging-0.3.9-deadbeef")) << "an earlier release's unpack";
    // The .current link is removed even while versions/ is locked.
    EXPECT_FALSE(fs::is_symlink(root / ".current-deadbeef"));
    // Re-planted so the unlocked run below removes it too.
    fs::create_symlink("versions/0.3.9-deadbeef", root / ".current-deadbeef");
    ::close(versions);
  }
  // Nothing held: both leftovers go, and versions/ keeps .install-lock, the old folders, the
  // running one and the foreign names.
  EXPECT_TRUE(removeInstallLeftovers(install));
  EXPECT_EQ(entries(root / "versions"),
            withForeign({".install-lock", "0.3.5-0123abcd", "0.3.6-4567cdef", "0.3.7-aaaa"}));
  EXPECT_EQ(entries(root), (std::set<std::string>{".current-mine", "current", "versions"}));

  std::string first;
  for (const char* version : {"0.3.8", "0.3.9"}) {
    // Each install removes the leftovers leave() plants before it unpacks.
    leave();
    const QByteArray package = testing::makePackage(version);
    writeFile(dir() / "p.tar", package);
    const auto folder = installPackage(install, (dir() / "p.tar").string(),
                                       testing::manifestFor(version, package, "https://x.test/p.tar"));
    ASSERT_TRUE(folder) << folder.error().message;
    // Running 0.3.7 still: the second install drops the first, never the running one.
    EXPECT_EQ(entries(root / "versions"), withForeign({".install-lock", "0.3.7-aaaa", *folder})) << version;
    EXPECT_EQ(entries(root), (std::set<std::string>{".current-mine", "current", "versions"})) << version;
    if (first.empty()) first = *folder;
    install.current = *folder;  // as the service keeps it after its own install
  }
  EXPECT_FALSE(fs::exists(root / "versions" / first));
  for (const std::string& name : foreignFolders) EXPECT_EQ(readFile(root / "versions" / name / "notes.txt"), "mine");
}

// Installs package as version with install's decision; answers the new folder or the error.
Result<std::string> installVersion(const selfContainedInstall& install, const fs::path& at,
                                   const std::string& version) {
  const QByteArray package = testing::makePackage(version);
  writeFile(at, package);
  return installPackage(install, at.string(), testing::manifestFor(version, package, "https://x.test/p.tar"));
}

TEST_F(UpdatePackage, AnInstallDecidedEarlierNeverUndoesAnotherOne) {
  // Two instances running 0.3.7 each decided to install; the other one took the lock first.
  const fs::path root = dir() / "opt";
  const fs::path exe = makeInstall(root, "0.3.7-aaaa");
  // Both instances found the install with `current` leading to 0.3.7, and each keeps that as its
  // expected current.
  const auto decided = findSelfContainedInstall(exe.string()).value();
  const auto other = findSelfContainedInstall(exe.string()).value();
  struct Case {
    const char* what;
    std::string otherVersion, version;
  };
  for (const Case& c : {Case{"a newer one", "0.3.9", "0.3.8"},
                        {"the same version", "0.3.8", "0.3.8"},
                        {"an older one", "0.3.8", "0.3.9"}}) {
    // Each case starts with `current` back on the running folder, so the other instance's install
    // is accepted.
    fs::remove(root / "current");
    fs::create_symlink("versions/0.3.7-aaaa", root / "current");
    const auto installed = installVersion(other, dir() / "other.tar", c.otherVersion);
    ASSERT_TRUE(installed) << c.what << ": " << installed.error().message;
    // The earlier decision is refused whether its version is older, equal or newer, because
    // `current` no longer leads to the folder it expected.
    const auto refused = installVersion(decided, dir() / "p.tar", c.version);
    ASSERT_FALSE(refused) << c.what;
    EXPECT_EQ(refused.error().message, "另一个 Selvane 已安装了更新，请重新启动 Selvane 后再检查更新") << c.what;
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions") / *installed) << c.what;
    EXPECT_EQ(readFile(root / "current/lib/selvane/README"), c.otherVersion) << c.what;
    // The previous case's folder is gone, pruned by this case's install, since nothing leads to it
    // or runs from it.
    EXPECT_EQ(versionFolders(root), (std::set<std::string>{"0.3.7-aaaa", *installed})) << c.what;
  }

  // Switching on from the folder this program installed itself, never to an older version; and a
  // current link someone changed by hand is left as it is.
  auto own = decided;
  // The folder the last install switched to, which this program may switch on from.
  own.current = fs::read_symlink(root / "current").filename();  // 0.3.8, installed last
  const auto older = installVersion(own, dir() / "p.tar", "0.3.7");
  ASSERT_FALSE(older);
  // An install older than the version `current` leads to is refused, and the link stays.
  EXPECT_EQ(older.error().message, "已安装更高的版本，未替换为较旧的版本");
  EXPECT_EQ(fs::read_symlink(root / "current").filename(), own.current);
  fs::remove(root / "current");
  // A hand-made absolute link is neither an install's form nor the expected folder, so it is
  // refused and left as set.
  fs::create_symlink("/usr/lib/selvane", root / "current");
  EXPECT_EQ(installVersion(own, dir() / "p.tar", "0.3.9").error().message, "安装目录的 current 链接已改变，未安装更新");
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("/usr/lib/selvane"));
  fs::remove(root / "current");
  fs::create_symlink("versions/" + own.current, root / "current");
  const auto next = installVersion(own, dir() / "p.tar", "0.3.9");
  ASSERT_TRUE(next) << next.error().message;
  // With the link restored the install succeeds and prunes the previous own install.
  EXPECT_EQ(versionFolders(root), (std::set<std::string>{"0.3.7-aaaa", *next})) << "the earlier own install goes";
}

TEST_F(UpdatePackage, AnInstallKeepsTheFoldersOtherInstancesRunFrom) {
  if (::access("/bin/sleep", X_OK) != 0) GTEST_SKIP() << "no sleep";
  const fs::path root = dir() / "opt";
  const auto install = findSelfContainedInstall(makeInstall(root, "0.3.7-aaaa").string()).value();
  // Older versions still running: one marks its folder in use, one locks the folder itself (as
  // releases before the mark file did), one is a running program (as a release that predates both
  // would be); one is no longer used.
  for (const char* folder : {"0.3.3-00000003", "0.3.4-00000004", "0.3.5-00000005", "0.3.6-00000006"}) {
    fs::create_directories(root / "versions" / folder / "bin");
    fs::create_directories(root / "versions" / folder / "lib/selvane");
    writeFile(root / "versions" / folder / "lib/selvane/libj2kbridge.so", "elf");
  }
  const auto mark = holdRunningFolder((root / "versions/0.3.5-00000005/bin/selvane").string());
  ASSERT_TRUE(mark);
  const base::fileDescriptor earlierMark =
      base::openDirectory((root / "versions/0.3.3-00000003").string(), base::symlinks::refuse);
  // A shared flock on the folder itself, through a descriptor of its own, as older releases held
  // it.
  ASSERT_EQ(::flock(earlierMark.get(), LOCK_SH | LOCK_NB), 0);
  const fs::path program = root / "versions/0.3.6-00000006/bin/selvane";
  // A copy of sleep run as 0.3.6's bin/selvane, so only the running process keeps that folder.
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  pid_t running = 0;
  std::string name = "sleep", seconds = "30";
  char* argv[] = {name.data(), seconds.data(), nullptr};
  ASSERT_EQ(::posix_spawn(&running, program.c_str(), nullptr, nullptr, argv, environ), 0);
  // Waits up to 5000 ms until /proc shows the process's executable inside 0.3.6, so the install
  // sees it running.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(running) + "/exe", ec) == fs::canonical(program);
      },
      5000));

  // The install runs while the process lives; it is killed only afterwards.
  const auto folder = installVersion(install, dir() / "p.tar", "0.3.8");
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  ASSERT_TRUE(folder) << folder.error().message;
  // Only 0.3.4 went; the three in-use folders, the running one and the new one remain.
  EXPECT_EQ(versionFolders(root),
            (std::set<std::string>{"0.3.3-00000003", "0.3.5-00000005", "0.3.6-00000006", "0.3.7-aaaa", *folder}));
  EXPECT_EQ(readFile(root / "versions/0.3.5-00000005/lib/selvane/libj2kbridge.so"), "elf");
  EXPECT_EQ(readFile(root / "versions/0.3.6-00000006/lib/selvane/libj2kbridge.so"), "elf");
}

TEST_F(UpdatePackage, NoOtherUserCanHoldBackAnInstallOrTheInUseMark) {
  const fs::path root = dir() / "opt";
  const fs::path exe = makeInstall(root, "0.3.7-aaaa");
  // What mkdir gives under umask 022: any local user may open these read-only, and lock them.
  fs::permissions(root, static_cast<fs::perms>(0755));
  fs::permissions(root / "versions", static_cast<fs::perms>(0755));
  const auto install = findSelfContainedInstall(exe.string()).value();
  // Descriptors such as another user could open: they stand in for that user's locks.
  const base::fileDescriptor versions = base::openDirectory((root / "versions").string(), base::symlinks::refuse);
  const base::fileDescriptor running =
      base::openDirectory((root / "versions/0.3.7-aaaa").string(), base::symlinks::refuse);
  // A shared lock on versions/ and an exclusive lock on the running folder, taken through
  // descriptors anyone could open: neither may block clean-up, the in-use mark or the install.
  ASSERT_EQ(::flock(versions.get(), LOCK_SH | LOCK_NB), 0);
  ASSERT_EQ(::flock(running.get(), LOCK_EX | LOCK_NB), 0);

  fs::create_symlink("versions/0.3.9-deadbeef", root / ".current-deadbeef");
  EXPECT_TRUE(removeInstallLeftovers(install)) << "the start-up clean-up runs";
  EXPECT_FALSE(fs::is_symlink(root / ".current-deadbeef"));
  const auto mark = holdRunningFolder(exe.string());
  EXPECT_TRUE(mark) << "the running folder is marked in use";
  const auto folder = installVersion(install, dir() / "p.tar", "0.3.8");
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/" + *folder);

  // The locks are files no one else may open.
  for (const fs::path& file : {root / "versions/.install-lock", root / "versions/0.3.7-aaaa/.in-use"}) {
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0) << file;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << file;
    EXPECT_EQ(info.st_uid, ::geteuid()) << file;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
  }

  // A lock file someone else could open, or one that leads elsewhere, is refused, and left as it is.
  const fs::path lock = root / "versions/.install-lock";
  const fs::path outside = dir() / "outside";
  writeFile(outside, "untouched");
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  // A link out, a 0644 file, a hard link to another file (two links) and a folder: each lock file
  // is refused.
  const std::vector<Case> cases = {
      {"a link", [&] { fs::create_symlink(outside, lock); }},
      {"readable by others",
       [&] {
         writeFile(lock, "");
         fs::permissions(lock, static_cast<fs::perms>(0644));
       }},
      {"a second name", [&] { fs::create_hard_link(outside, lock); }},
      {"a folder", [&] { fs::create_directory(lock); }},
  };
  for (const Case& c : cases) {
    // fs::remove clears the previous case's file, link or empty folder before the next is made.
    fs::remove(lock);
    c.make();
    const auto refused = installVersion(install, dir() / "p.tar", "0.3.9");
    ASSERT_FALSE(refused) << c.what;
    // The error names the refused lock file's path.
    EXPECT_NE(refused.error().message.find(lock.string()), std::string::npos)
        << c.what << ": " << refused.error().message;
    EXPECT_FALSE(removeInstallLeftovers(install)) << c.what;
    // The file the link and hard link led to is never written.
    EXPECT_EQ(readFile(outside), "untouched") << c.what;
  }
  // Removes the last case's folder.
  fs::remove(lock);
}

}  // namespace
}  // namespace selvane::update
