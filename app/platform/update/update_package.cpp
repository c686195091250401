#include "platform/update/update_package.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "platform/update/update_running_programs.h"
#include "platform/update/update_tar.h"
#include "selvane_base/hex_text.h"

namespace selvane::update {
namespace {

namespace fs = std::filesystem;

ssize_t readSome(int fd, char* data, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

using base::fileDescriptor;
using base::randomHex;
using base::symlinks;

// The lower-case tags randomHex makes.
bool isHexTag(std::string_view text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A name packageFileName gives, or a writer's temporary for one (".<name>.<16 hex>.part", or
// ".new" as earlier versions linked them).
bool isDownloadName(std::string_view name) {
  if (name.starts_with('.')) {
    name.remove_prefix(1);
    if (name.ends_with(".part")) {
      name.remove_suffix(5);
    } else if (name.ends_with(".new")) {
      name.remove_suffix(4);
    } else {
      return false;
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || !isHexTag(name.substr(dot + 1), 16)) return false;
    name = name.substr(0, dot);
  }
  constexpr std::string_view prefix = "selvane-", suffix = ".tar";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  name.remove_prefix(prefix.size());
  name.remove_suffix(suffix.size());
  if (!name.ends_with(thisPlatform) || name.size() < thisPlatform.size() + 2) return false;
  name.remove_suffix(thisPlatform.size());
  if (!name.ends_with('-')) return false;
  name.remove_suffix(1);
  return parseVersion(name).has_value();
}

// The names installs give: "<version>-<8 hex>" version folders, ".staging-" before one while it
// unpacks and ".current-<8 hex>" links while current is switched. Anything else under the install
// is someone's own and stays.
bool isVersionFolderName(std::string_view name) {
  const std::size_t dash = name.rfind('-');
  return dash != std::string_view::npos && isHexTag(name.substr(dash + 1), 8) &&
         parseVersion(name.substr(0, dash)).has_value();
}
constexpr std::string_view stagingPrefix = ".staging-", switchPrefix = ".current-";

// The version folder a link's text "versions/<folder>" names, or empty for any other text.
std::string linkedFolder(int folderFd, const char* name) {
  std::array<char, 4096> link{};
  const ssize_t n = ::readlinkat(folderFd, name, link.data(), link.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return {};
  const std::string_view text(link.data(), static_cast<std::size_t>(n));
  constexpr std::string_view prefix = "versions/";
  if (!text.starts_with(prefix)) return {};
  const std::string_view folder = text.substr(prefix.size());
  if (folder.empty() || folder == "." || folder == ".." || folder.find('/') != std::string_view::npos) return {};
  return std::string(folder);
}

// Gives the file open in the folder as from the name to, unless to exists: never replaces a file.
bool renameNoReplace(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second link, which fails on a name that exists, then one.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
  ::unlinkat(folder, from.c_str(), 0);
  return true;
}

fileDescriptor openFolder(const std::string& path) { return base::openDirectory(path, symlinks::refuse); }
fileDescriptor openFolderAt(const fileDescriptor& folder, const std::string& name) {
  return base::openDirectoryAt(folder.get(), name, symlinks::refuse);
}

// The lock and mark files' names. Only this user may open them: a lock that a read-only descriptor
// can take (a folder's flock) would let any local user hold back every install.
constexpr const char* installLockName = ".install-lock";  // in versions/
constexpr const char* inUseMarkName = ".in-use";          // in each version folder

bool takeLock(int fd, int kind, bool wait) {
  int taken = 0;
  do {
    taken = ::flock(fd, kind | (wait ? 0 : LOCK_NB));
  } while (taken != 0 && errno == EINTR);
  return taken == 0;
}

struct hashContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  hashContext() {
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx);
      ctx = nullptr;
    }
  }
  ~hashContext() { EVP_MD_CTX_free(ctx); }
  hashContext(const hashContext&) = delete;
  hashContext& operator=(const hashContext&) = delete;
};

std::optional<sha256Digest> finalDigest(EVP_MD_CTX* ctx) {
  sha256Digest out;
  unsigned length = 0;
  if (EVP_DigestFinal_ex(ctx, out.data(), &length) != 1 || length != out.size()) return std::nullopt;
  return out;
}

// Hashes what remains of an open file.
Result<sha256Digest> digestFd(int fd) {
  hashContext hash;
  if (!hash.ctx) return fail("无法计算 SHA-256");
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("无法读取更新包");
    if (n == 0) break;
    EVP_DigestUpdate(hash.ctx, buffer.data(), static_cast<std::size_t>(n));
  }
  const auto digest = finalDigest(hash.ctx);
  if (!digest) return fail("无法计算 SHA-256");
  return *digest;
}

}  // namespace

Result<fileDescriptor> openPrivateFolder(const std::string& path) {
  const fs::path folder(path);
  if (!folder.is_absolute() || folder.filename().empty()) return fail("无法创建更新包的保存目录");
  fs::path prefix;
  for (const auto& part : folder.parent_path()) {
    prefix /= part;
    ::mkdir(prefix.c_str(), 0700);  // parents that exist already stay as they are
  }
  auto opened = base::openPrivateFolder(folder.string(), ::geteuid());
  if (opened) return std::move(*opened);
  if (opened.error() == base::privateFolderFault::cannotOpen) return fail("无法创建更新包的保存目录");
  return fail("更新包的保存目录不是本用户专有的目录（须为 0700）");
}

void removeOwnFiles(int folderFd, const std::function<bool(std::string_view)>& ours) {
  fileDescriptor listed = base::openDirectoryAt(folderFd, ".", symlinks::refuse);
  DIR* folder = listed ? ::fdopendir(listed.get()) : nullptr;
  if (!folder) return;
  listed.release();  // the stream owns it now
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    if (ours(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(folder);
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid())
      ::unlinkat(folderFd, name.c_str(), 0);
  }
}

Result<fileDescriptor> openOwnLockFile(int folderFd, const std::string& folderPath, const char* name) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  fileDescriptor fd(::openat(folderFd, name, flags | O_CREAT | O_EXCL, 0600));
  // Set after creation: the mode passes through the umask.
  if (fd) {
    if (::fchmod(fd.get(), 0600) != 0) return fail("无法创建锁文件");
    return fd;
  }
  if (errno != EEXIST) return fail("无法创建锁文件");
  fd = fileDescriptor(::openat(folderFd, name, flags));
  struct stat info {};
  // A link, another user's file or one that others may open would let someone else hold it.
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1 || (info.st_mode & 07777) != 0600)
    return fail("锁文件不是本用户专有的文件（须为 0600），请删除后再试：" + (fs::path(folderPath) / name).string());
  return fd;
}

std::string packageFileName(const std::string& version) {
  return "selvane-" + version + "-" + std::string(thisPlatform) + ".tar";
}

bool folderLock::take(int folderFd, bool wait) {
  release();
  // A description of its own: a lock on a shared one would be released by whoever closes it.
  fileDescriptor fd = base::openDirectoryAt(folderFd, ".", symlinks::refuse);
  if (!fd) return false;
  int taken = 0;
  do {
    taken = ::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) return false;
  fd_ = std::move(fd);
  return true;
}

void folderLock::release() { fd_ = fileDescriptor(); }

packageWriter::~packageWriter() { discard(); }

Result<void> packageWriter::open(const std::string& dir, const std::string& name, std::uint64_t expectedSize) {
  discard();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return fail("更新包的文件名无效");
  auto folder = openPrivateFolder(dir);
  if (!folder) return std::unexpected(folder.error());
  dirFd_ = std::move(*folder);
  if (!lock_.take(dirFd_.get(), false)) {
    discard();
    return fail("另一个 Selvane 正在下载或安装更新");
  }
  dir_ = dir;
  name_ = name;
  // What a killed download or install left: no later one would ever name or remove it.
  removeOwnFiles(dirFd_.get(), isDownloadName);
  // Unnamed until it is verified: no other process can open it, and a kill leaves nothing.
  fd_ = base::createUnnamedAt(dirFd_.get());
  if (!fd_ && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    const std::string tag = randomHex(8);
    if (!tag.empty()) {
      tempName_ = "." + name_ + "." + tag + ".part";
      fd_ = base::createNewAt(dirFd_.get(), tempName_);
      if (!fd_) tempName_.clear();
    }
  }
  if (!fd_ || ::fchmod(fd_.get(), 0600) != 0) {
    discard();
    return fail("无法创建更新包文件");
  }
  hash_ = EVP_MD_CTX_new();
  if (!hash_ || EVP_DigestInit_ex(hash_, EVP_sha256(), nullptr) != 1) {
    discard();
    return fail("无法计算 SHA-256");
  }
  expectedSize_ = expectedSize;
  written_ = 0;
  return {};
}

bool packageWriter::write(const char* data, std::size_t size) {
  if (!fd_ || size > expectedSize_ - written_) return false;
  if (!base::writeAll(fd_.get(), data, size)) return false;
  EVP_DigestUpdate(hash_, data, size);
  written_ += size;
  return true;
}

Result<std::string> packageWriter::finish(const sha256Digest& expected) {
  if (!fd_) return fail("更新包文件未打开");
  const auto refuse = [this](const char* text) {
    discard();
    return fail(text);
  };
  if (written_ != expectedSize_) return refuse("更新包大小与签名信息不符，已删除");
  const auto digest = finalDigest(hash_);
  if (!digest || *digest != expected) return refuse("更新包的 SHA-256 与签名信息不符，已删除");
  if (::fsync(fd_.get()) != 0) return refuse("无法保存更新包");
  // What is on disk, read back through this writer's own descriptor, is what is called verified.
  struct stat info {};
  if (::lseek(fd_.get(), 0, SEEK_SET) != 0 || ::fstat(fd_.get(), &info) != 0 ||
      static_cast<std::uint64_t>(info.st_size) != expectedSize_)
    return refuse("更新包大小与签名信息不符，已删除");
  const auto onDisk = digestFd(fd_.get());
  if (!onDisk || *onDisk != expected) return refuse("更新包的 SHA-256 与签名信息不符，已删除");

  // Named without replacing anything: a file at the name now is not this writer's.
  if (tempName_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    if (::linkat(AT_FDCWD, self.c_str(), dirFd_.get(), name_.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return refuse("无法保存更新包");
  } else {
    if (!renameNoReplace(dirFd_.get(), tempName_, name_)) return refuse("无法保存更新包");
    tempName_.clear();
  }
  ::fsync(dirFd_.get());
  struct stat named {};
  if (::fstatat(dirFd_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != info.st_dev ||
      named.st_ino != info.st_ino)
    return refuse("无法保存更新包");
  fd_.close();
  EVP_MD_CTX_free(std::exchange(hash_, nullptr));
  return (fs::path(dir_) / name_).string();
}

void packageWriter::discard() {
  fd_ = fileDescriptor();
  // Only this writer's own temporary; the kept file and anyone else's stay.
  if (dirFd_ && !tempName_.empty()) ::unlinkat(dirFd_.get(), tempName_.c_str(), 0);
  dirFd_ = fileDescriptor();
  tempName_.clear();
  name_.clear();
  lock_.release();
  EVP_MD_CTX_free(hash_);
  hash_ = nullptr;
}

Result<sha256Digest> digestFile(const std::string& path) {
  const fileDescriptor file = base::openForReading(path, symlinks::refuse);
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("无法读取更新包");
  return digestFd(file.get());
}

std::optional<selfContainedInstall> findSelfContainedInstall(const std::string& executablePath) {
  const fs::path exe(executablePath);
  if (!exe.is_absolute() || exe.filename() != "selvane") return std::nullopt;
  const fs::path bin = exe.parent_path();
  const fs::path folder = bin.parent_path();
  const fs::path versions = folder.parent_path();
  const fs::path root = versions.parent_path();
  if (bin.filename() != "bin" || versions.filename() != "versions" || root.empty()) return std::nullopt;

  // Another instance may have switched current to the folder its install made: still this
  // program's install, which the install itself then refuses to switch.
  const std::string running = folder.filename().string();
  const std::string current = linkedFolder(AT_FDCWD, (root / "current").c_str());
  if (current != running && !isVersionFolderName(current)) return std::nullopt;
  for (const fs::path& own : {root, versions}) {
    struct stat info {};
    if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 022) != 0)
      return std::nullopt;
  }
  if (::access(versions.c_str(), W_OK) != 0 || ::access(root.c_str(), W_OK) != 0) return std::nullopt;
  return selfContainedInstall{root.string(), running, running};
}

runningFolderHold holdRunningFolder(const std::string& executablePath) {
  const fs::path exe(executablePath);
  const fs::path bin = exe.parent_path();
  if (!exe.is_absolute() || exe.filename() != "selvane" || bin.filename() != "bin" ||
      bin.parent_path().parent_path().filename() != "versions")
    return {};
  runningFolderHold hold;
  fileDescriptor folder = openFolder(bin.parent_path());
  if (!folder) return {};
  auto mark = openOwnLockFile(folder.get(), bin.parent_path().string(), inUseMarkName);
  // Refused only while an install removes the folder.
  if (!mark || !takeLock(mark->get(), LOCK_SH, false)) return {};
  hold.mark_ = std::move(*mark);
  // Releases before the mark file marked the folder itself, and their installs look only there.
  // Another user may hold that lock: it is only a courtesy to them.
  if (takeLock(folder.get(), LOCK_SH, false)) hold.folder_ = std::move(folder);
  return hold;
}

namespace {

// Under the install lock: the switch links an interrupted install left, and its staging folders
// unless versions/ itself is locked (a release before the install lock may be unpacking there).
void removeLeftoversLocked(const fs::path& root, int rootFd, bool staging) {
  const auto entries = [](const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
    return names;
  };
  for (const std::string& name : staging ? entries(root / "versions") : std::vector<std::string>()) {
    if (!name.starts_with(stagingPrefix) || !isVersionFolderName(std::string_view(name).substr(stagingPrefix.size())))
      continue;
    std::error_code ec;
    fs::remove_all(root / "versions" / name, ec);
  }
  for (const std::string& name : entries(root)) {
    struct stat info {};
    if (name.starts_with(switchPrefix) && isHexTag(std::string_view(name).substr(switchPrefix.size()), 8) &&
        ::fstatat(rootFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
      ::unlinkat(rootFd, name.c_str(), 0);
  }
}

// Every version folder an install made but those named and those in use: one another instance
// holds (holdRunningFolder) or runs a program from, which may still load its libraries.
void pruneVersions(const fs::path& root, int versionsFd, const std::set<std::string>& keep) {
  std::error_code ec;
  std::vector<std::string> old;
  for (const auto& entry : fs::directory_iterator(root / "versions", ec)) {
    const std::string name = entry.path().filename().string();
    if (keep.contains(name) || !isVersionFolderName(name)) continue;
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) old.push_back(name);
  }
  if (old.empty()) return;
  const std::vector<std::string> running = runningExecutables();
  for (const std::string& name : old) {
    // Both held until the folder is gone: an instance that marks it in use meanwhile is refused.
    // The folder's own lock is how releases before the mark file marked it.
    const fileDescriptor folder = base::openDirectoryAt(versionsFd, name, symlinks::refuse);
    if (!folder || !takeLock(folder.get(), LOCK_EX, false)) continue;
    fileDescriptor mark(::openat(folder.get(), inUseMarkName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!mark && errno != ENOENT) continue;
    if (mark && !takeLock(mark.get(), LOCK_EX, false)) continue;
    const fs::path path = fs::canonical(root / "versions" / name, ec);
    if (ec) continue;
    const std::string inside = path.string() + "/";
    if (std::any_of(running.begin(), running.end(), [&](const std::string& exe) { return exe.starts_with(inside); }))
      continue;
    fs::remove_all(path, ec);
  }
}

// The install lock: this user's own lock file in versions/, and versions/ itself when it is free,
// which is what releases before the lock file took, so that their installs wait for this one.
struct installLock {
  fileDescriptor file, folder;
};

Result<installLock> takeInstallLock(int versionsFd, const fs::path& root) {
  auto file = openOwnLockFile(versionsFd, (root / "versions").string(), installLockName);
  if (!file) return std::unexpected(file.error());
  if (!takeLock(file->get(), LOCK_EX, false)) return fail("另一个 Selvane 正在安装更新");
  installLock lock{std::move(*file), base::openDirectoryAt(versionsFd, ".", symlinks::refuse)};
  if (lock.folder && !takeLock(lock.folder.get(), LOCK_EX, false)) lock.folder = fileDescriptor();
  return lock;
}

}  // namespace

bool removeInstallLeftovers(const selfContainedInstall& install) {
  const fs::path root(install.root);
  const fileDescriptor rootFd = openFolder(root);
  const fileDescriptor versions = rootFd ? openFolderAt(rootFd, "versions") : fileDescriptor();
  if (!versions) return false;
  const auto lock = takeInstallLock(versions.get(), root);
  if (!lock) return false;
  removeLeftoversLocked(root, rootFd.get(), static_cast<bool>(lock->folder));
  return true;
}

Result<std::string> installPackage(const selfContainedInstall& install, const std::string& packagePath,
                                   const releaseManifest& manifest) {
  // The offer may have been checked long before: what has expired since is not installed.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (std::chrono::duration_cast<std::chrono::seconds>(now).count() >= static_cast<std::int64_t>(manifest.expires))
    return fail("更新信息已过期，请重新检查更新");
  const fs::path package(packagePath);
  const fileDescriptor downloads = openFolder(package.parent_path());
  if (!downloads || !base::privateFolder(downloads.get(), ::geteuid()))
    return fail("更新包的保存目录不是本用户专有的目录（须为 0700）");
  const fileDescriptor input = base::openForReadingAt(downloads.get(), package.filename(), symlinks::refuse);
  struct stat info {};
  if (!input || ::fstat(input.get(), &info) != 0) return fail("无法读取更新包");
  // Another user, or a second name for the file, could change it while it is read.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 || (info.st_mode & 022) != 0)
    return fail("更新包不是本用户专有的普通文件");
  if (static_cast<std::uint64_t>(info.st_size) != manifest.size) return fail("更新包大小与签名信息不符");
  const auto offered = parseVersion(manifest.version);
  if (!offered) return fail("更新信息中的版本号无效");  // it names a folder

  const std::string tag = randomHex(4);
  if (tag.empty()) return fail("无法安装更新");
  const std::string folder = manifest.version + "-" + tag;
  const std::string staging = std::string(stagingPrefix) + folder;
  const fs::path root(install.root);
  const fileDescriptor rootFd = openFolder(root);
  const fileDescriptor versions = rootFd ? openFolderAt(rootFd, "versions") : fileDescriptor();
  if (!versions) return fail("无法安装更新");
  // One install at a time, and no clean-up of another's staging folder while it unpacks.
  const auto lock = takeInstallLock(versions.get(), root);
  if (!lock) return std::unexpected(lock.error());
  removeLeftoversLocked(root, rootFd.get(), static_cast<bool>(lock->folder));
  // Only installs switch current, and only under this lock: where it leads now is final until the
  // switch. A folder other than the one this program left it at is another instance's install,
  // which an offer decided on before it must not undo.
  const std::string current = linkedFolder(rootFd.get(), "current");
  if (current != install.current) {
    return fail(isVersionFolderName(current) ? "另一个 Selvane 已安装了更新，请重新启动 Selvane 后再检查更新"
                                             : "安装目录的 current 链接已改变，未安装更新");
  }
  if (isVersionFolderName(current)) {
    const auto installed = parseVersion(std::string_view(current).substr(0, current.rfind('-')));
    if (installed && compareVersions(*offered, *installed) < 0) return fail("已安装更高的版本，未替换为较旧的版本");
  }
  if (::mkdirat(versions.get(), staging.c_str(), 0700) != 0) return fail("无法安装更新");
  const auto cleanup = [&] {
    std::error_code ec;
    fs::remove_all(root / "versions" / staging, ec);
  };
  const fileDescriptor stagingFd = openFolderAt(versions, staging);
  hashContext hash;
  if (!stagingFd || !hash.ctx) {
    cleanup();
    return fail("无法安装更新");
  }

  // The bytes unpacked are the bytes hashed: no second read that a change could slip into.
  std::uint64_t seen = 0;
  const byteSource source = [&](char* data, std::size_t size) -> ssize_t {
    const ssize_t n = readSome(input.get(), data, size);
    if (n <= 0) return n;
    seen += static_cast<std::uint64_t>(n);
    if (seen > manifest.size) return -1;
    EVP_DigestUpdate(hash.ctx, data, static_cast<std::size_t>(n));
    return n;
  };
  const auto unpacked = extractTar(source, stagingFd.get());
  std::vector<char> rest(1 << 16);
  ssize_t n = 0;
  while ((n = source(rest.data(), rest.size())) > 0) {
  }
  const auto digest = finalDigest(hash.ctx);
  // A package other than the signed one is reported as such, whatever its bytes made of the tar.
  if (n < 0 || seen != manifest.size || !digest || *digest != manifest.sha256) {
    cleanup();
    return fail("更新包的 SHA-256 与签名信息不符");
  }
  if (!unpacked) {
    cleanup();
    return std::unexpected(unpacked.error());
  }

  // A version that cannot start, or cannot decode JPEG 2000, never becomes current.
  struct stat exe {};
  if (::fstatat(stagingFd.get(), "bin/selvane", &exe, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(exe.st_mode) ||
      (exe.st_mode & 0100) == 0) {
    cleanup();
    return fail("更新包中没有可执行的 bin/selvane");
  }
  struct stat bridge {};
  if (::fstatat(stagingFd.get(), "lib/selvane/libj2kbridge.so", &bridge, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(bridge.st_mode)) {
    cleanup();
    return fail("更新包中没有 lib/selvane/libj2kbridge.so");
  }
  // One flush of everything unpacked before the folder is switched in.
  if (::fchmod(stagingFd.get(), 0755) != 0 || ::syncfs(stagingFd.get()) != 0 ||
      ::renameat(versions.get(), staging.c_str(), versions.get(), folder.c_str()) != 0) {
    cleanup();
    return fail("无法安装更新");
  }
  ::fsync(versions.get());

  // The switch is one rename of a fresh link over `current`: a start sees the old or the new folder.
  const std::string link = std::string(switchPrefix) + tag;
  if (::symlinkat(("versions/" + folder).c_str(), rootFd.get(), link.c_str()) != 0 ||
      ::renameat(rootFd.get(), link.c_str(), rootFd.get(), "current") != 0) {
    ::unlinkat(rootFd.get(), link.c_str(), 0);
    std::error_code ec;
    fs::remove_all(root / "versions" / folder, ec);
    return fail("无法切换到新版本");
  }
  ::fsync(rootFd.get());
  pruneVersions(root, versions.get(), {folder, install.folder, linkedFolder(rootFd.get(), "current")});
  return folder;
}

}  // namespace selvane::update
