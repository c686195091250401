/*
 * Downloads an update package into a private folder while hashing it, keeps it only when its size
 * and SHA-256 match the signed manifest, and installs it into versioned folders switched by a
 * `current` symlink. packageWriter holds a descriptor on the folder and on "<name>.part" plus a
 * running hash, and is used as open, then write calls, then finish or discard. installPackage
 * reads the package once through a byteSource that hashes each byte as extractTar unpacks it into
 * a staging folder. It then renames the staging folder into versions/ and renames a fresh link
 * over `current`. Files are created with O_EXCL, and folders are reopened by descriptor, so later
 * steps work relative to folders already checked.
 */
#include "platform/update_package.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace selvane::update {
namespace {

namespace fs = std::filesystem;

// Wraps an error text so it converts into the std::expected return type of any function here,
// whatever its value type.
std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// Loops because ::write may take fewer bytes than asked. An error or a zero-byte write answers
// false, and part of the data may already be written by then.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly size bytes; answers how many arrived before the end (or -1 on error).
ssize_t readFull(const byteSource& read, char* data, std::size_t size) {
  // A source error discards the count read so far. A zero read is the end of the source, so a
  // caller comparing the answer with size sees, for example, 300 of 512 as a cut block.
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(data + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Makes one ::read, retried only on EINTR. The answer may be shorter than size, zero at end of
// file, or negative with errno set.
ssize_t readSome(int fd, char* data, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Closes a descriptor when it goes out of scope.
struct fdCloser {
  // -1 means there is nothing to close. Copying is deleted, so two closers cannot both close the
  // same descriptor.
  int fd = -1;
  fdCloser() = default;
  explicit fdCloser(int f) : fd(f) {}
  fdCloser(const fdCloser&) = delete;
  fdCloser& operator=(const fdCloser&) = delete;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// O_NOFOLLOW makes open fail on a final symlink and O_DIRECTORY on anything but a folder, so only
// a real directory opens. The descriptor is not inherited across exec.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder of ours that no one else may enter or change.
bool privateFolder(int fd) {
  // Checks the opened folder rather than its path, so the answer concerns the folder the
  // descriptor will be used with. The 07777 mask includes the setuid, setgid and sticky bits, so
  // 01700 is refused as well as 0750.
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 07777) == 0700;
}

// Answers an empty string when RAND_bytes fails, and callers treat empty as failure.
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return {};
  return hexText(raw.data(), raw.size());
}

// Owns an EVP_MD_CTX set up for SHA-256. A null ctx after construction means allocation or init
// failed, and every user checks it before hashing.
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

// Rejects any digest length other than the array's size. After this call the context takes no more
// data until it is initialised again.
std::optional<sha256Digest> finalDigest(EVP_MD_CTX* ctx) {
  sha256Digest out;
  unsigned length = 0;
  if (EVP_DigestFinal_ex(ctx, out.data(), &length) != 1 || length != out.size()) return std::nullopt;
  return out;
}

// Hashes what remains of an open file.
std::expected<sha256Digest, std::string> digestFd(int fd) {
  hashContext hash;
  if (!hash.ctx) return failure("无法计算 SHA-256");
  // Reads 64 KiB (65536 bytes) at a time. EINTR is retried, any other error fails, and zero ends
  // the hash.
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("无法读取更新包");
    if (n == 0) break;
    EVP_DigestUpdate(hash.ctx, buffer.data(), static_cast<std::size_t>(n));
  }
  const auto digest = finalDigest(hash.ctx);
  if (!digest) return failure("无法计算 SHA-256");
  return *digest;
}

// O_NONBLOCK keeps open from waiting on a FIFO at the path, which fstat then refuses as not
// regular, and a final symlink fails through O_NOFOLLOW. On success info describes the opened
// file.
int openRegular(const std::string& path, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Parses a tar number field: leading spaces, octal digits, then only spaces or NULs up to width.
// "0000644\0" in an 8-byte field gives 420. No digits, a stray character, or a value that would
// pass 64 bits gives nullopt.
std::optional<std::uint64_t> octal(const char* field, std::size_t width) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool any = false;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    any = true;
  }
  for (; i < width; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  }
  if (!any) return std::nullopt;
  return value;
}

// A full tar text field has no NUL at its end. strnlen stops at width, so a 100-character name is
// read whole without running past the field.
std::string fieldText(const char* field, std::size_t width) { return std::string(field, ::strnlen(field, width)); }

// A member name we may create, split into its parts: relative, no empty, "." or ".." parts (a
// trailing "/" is allowed).
std::optional<std::vector<std::string>> safeParts(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  // Stripping trailing slashes turns "lib/" into "lib". A lone "/" is kept by the size > 1 test
  // and then refused as absolute.
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t at = 0;
  // Each pass takes the text up to the next '/' or the end. "bin/selvane" (size 11) gives {"bin",
  // "selvane"}, and at ends at 12. "a//b" yields an empty part and is refused, as is any "." or
  // "..", so no name can climb out.
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    at = end + 1;
  }
  return parts;
}

// Opens (making what is missing, mode 0755) the folders parts[0, count) below base, following no
// link; answers the deepest one's descriptor or -1.
int openFolders(int base, const std::vector<std::string>& parts, std::size_t count) {
  // Works on a duplicate, so the caller's base stays open while each step closes the descriptor it
  // leaves. A failed dup skips the loop and answers -1. With count 0, the duplicate of base itself
  // is answered.
  int fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
  for (std::size_t i = 0; fd >= 0 && i < count; ++i) {
    const char* part = parts[i].c_str();
    // Only folders made here are widened to 0755, and an existing folder keeps its mode. A
    // non-folder or link already at the name makes the following openat fail.
    const bool made = ::mkdirat(fd, part, 0700) == 0;
    if (!made && errno != EEXIST) {
      ::close(fd);
      return -1;
    }
    const int next = ::openat(fd, part, folderFlags);
    ::close(fd);
    fd = next;
    // Set after creation: mkdirat's mode passes through the umask.
    if (fd >= 0 && made && ::fchmod(fd, 0755) != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

// Requires an absolute path with a final name, so a trailing slash is refused. For
// "/home/u/app/dl" it tries mkdir on "/", "/home", "/home/u" and "/home/u/app", ignoring the
// results, before making the last folder.
std::expected<int, std::string> openPrivateFolder(const std::string& path) {
  const fs::path folder(path);
  if (!folder.is_absolute() || folder.filename().empty()) return failure("无法创建更新包的保存目录");
  fs::path prefix;
  for (const auto& part : folder.parent_path()) {
    prefix /= part;
    ::mkdir(prefix.c_str(), 0700);  // parents that exist already stay as they are
  }
  const bool made = ::mkdir(folder.c_str(), 0700) == 0;
  // Whether made or found, the folder is judged through its descriptor. An existing folder with
  // another owner or a wider mode is refused, not repaired.
  const int fd = ::open(folder.c_str(), folderFlags);
  if (fd < 0) return failure("无法创建更新包的保存目录");
  // mkdir's mode is masked by the umask, so 0700 is set again here. The result is unchecked
  // because privateFolder tests the mode next.
  if (made) ::fchmod(fd, 0700);
  if (!privateFolder(fd)) {
    ::close(fd);
    return failure("更新包的保存目录不是本用户专有的目录（须为 0700）");
  }
  // The caller owns the returned descriptor and must close it.
  return fd;
}

// An unfinished file is closed and its .part removed.
packageWriter::~packageWriter() { discard(); }

// Earlier state is discarded first, so a writer can be reopened. The name must be a single path
// component.
std::expected<void, std::string> packageWriter::open(const std::string& dir, const std::string& name,
                                                     std::uint64_t expectedSize) {
  discard();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return failure("更新包的文件名无效");
  auto folder = openPrivateFolder(dir);
  if (!folder) return std::unexpected(folder.error());
  // From here, every failure path goes through discard, which closes dirFd_.
  dirFd_ = *folder;
  dir_ = dir;
  name_ = name;
  // A stale .part is removed first so that O_EXCL can create a fresh file. O_EXCL with O_NOFOLLOW
  // refuses anything that appears at the name in between.
  const std::string part = name_ + ".part";
  ::unlinkat(dirFd_, part.c_str(), 0);
  fd_ = ::openat(dirFd_, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // fchmod sets exactly 0600 whatever the umask. name_ is already set, so discard removes the
  // half-made .part.
  if (fd_ < 0 || ::fchmod(fd_, 0600) != 0) {
    discard();
    return failure("无法创建更新包文件");
  }
  hash_ = EVP_MD_CTX_new();
  if (!hash_ || EVP_DigestInit_ex(hash_, EVP_sha256(), nullptr) != 1) {
    discard();
    return failure("无法计算 SHA-256");
  }
  expectedSize_ = expectedSize;
  written_ = 0;
  return {};
}

// Compares against the room left instead of adding to written_, so no sum can wrap. With 1000
// expected and 700 written, any size above 300 is refused. A refused write keeps the file open
// until finish or discard.
bool packageWriter::write(const char* data, std::size_t size) {
  if (fd_ < 0 || size > expectedSize_ - written_) return false;
  if (!writeAll(fd_, data, size)) return false;
  // Bytes are hashed only after they reach the file, so the digest covers what was written.
  EVP_DigestUpdate(hash_, data, size);
  written_ += size;
  return true;
}

// Size is checked before the digest, so a short file reports the size error. Each mismatch goes
// through discard, which deletes the .part.
std::expected<std::string, std::string> packageWriter::finish(const sha256Digest& expected) {
  if (fd_ < 0) return failure("更新包文件未打开");
  if (written_ != expectedSize_) {
    discard();
    return failure("更新包大小与签名信息不符，已删除");
  }
  const auto digest = finalDigest(hash_);
  if (!digest || *digest != expected) {
    discard();
    return failure("更新包的 SHA-256 与签名信息不符，已删除");
  }
  // fsync runs before renameat so the final name only appears for fully written data. The rename
  // within one folder replaces any file already of that name in one step.
  const int fd = std::exchange(fd_, -1);
  if (::fsync(fd) != 0 || ::close(fd) != 0 ||
      ::renameat(dirFd_, (name_ + ".part").c_str(), dirFd_, name_.c_str()) != 0) {
    discard();
    return failure("无法保存更新包");
  }
  ::fsync(dirFd_);
  // The folder is flushed first so the rename itself is stored. That result is ignored because the
  // file is already in place.
  const std::string path = (fs::path(dir_) / name_).string();
  // Clearing name_ stops discard from unlinking a .part that was renamed. It then only closes the
  // folder and frees the hash.
  name_.clear();
  discard();
  return path;
}

// Can be called repeatedly, since each resource is released only when held and then reset. The
// .part is unlinked only while both the folder and name_ are set.
void packageWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (dirFd_ >= 0) {
    if (!name_.empty()) ::unlinkat(dirFd_, (name_ + ".part").c_str(), 0);
    ::close(dirFd_);
  }
  dirFd_ = -1;
  name_.clear();
  EVP_MD_CTX_free(hash_);
  hash_ = nullptr;
}

// The descriptor is closed on both paths, and digestFd's value or error is passed on unchanged.
std::expected<sha256Digest, std::string> digestFile(const std::string& path) {
  struct stat info {};
  const int fd = openRegular(path, info);
  if (fd < 0) return failure("无法读取更新包");
  auto digest = digestFd(fd);
  ::close(fd);
  return digest;
}

// Walks up four levels. /h/opt/versions/0.3.7-aaaa/bin/selvane gives bin, folder 0.3.7-aaaa,
// versions and root /h/opt, and bin and versions must carry exactly those names.
std::optional<selfContainedInstall> findSelfContainedInstall(const std::string& executablePath) {
  const fs::path exe(executablePath);
  if (!exe.is_absolute() || exe.filename() != "selvane") return std::nullopt;
  const fs::path bin = exe.parent_path();
  const fs::path folder = bin.parent_path();
  const fs::path versions = folder.parent_path();
  const fs::path root = versions.parent_path();
  if (bin.filename() != "bin" || versions.filename() != "versions" || root.empty()) return std::nullopt;

  std::array<char, 4096> link{};
  const fs::path current = root / "current";
  // readlink does not terminate the text, so n is the length. A result filling the whole buffer
  // may be truncated and is refused.
  const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return std::nullopt;
  // The target must read exactly "versions/<folder>" as installPackage writes it. An absolute or
  // differently spelled target reaching the same place is refused.
  if (std::string(link.data(), static_cast<std::size_t>(n)) != "versions/" + folder.filename().string())
    return std::nullopt;
  // lstat refuses a symlinked root or versions folder. Both must belong to the effective user and
  // be unwritable by group and others (the 022 mask).
  for (const fs::path& own : {root, versions}) {
    struct stat info {};
    if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 022) != 0)
      return std::nullopt;
  }
  // access checks with the real IDs, while the loop above compared the owner with the effective
  // ID.
  if (::access(versions.c_str(), W_OK) != 0 || ::access(root.c_str(), W_OK) != 0) return std::nullopt;
  return selfContainedInstall{root.string(), folder.filename().string()};
}

// Reads 512-byte blocks: a header, then data padded to a multiple of 512, until two all-zero
// blocks. Only ustar headers with a valid checksum are taken. Every entry is created below intoFd
// by openFolders and openat, not by path text.
std::expected<void, std::string> extractTar(const byteSource& read, int intoFd) {
  const auto bad = [] { return failure("更新包格式无效"); };
  std::array<char, 512> header{};
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t got = readFull(read, header.data(), header.size());
    if (got != static_cast<ssize_t>(header.size())) return bad();  // no end marker: cut short
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) {
      // The end marker is two empty blocks; the second is part of the hashed package too.
      if (readFull(read, header.data(), header.size()) != static_cast<ssize_t>(header.size()) ||
          !std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; }))
        return bad();
      return {};
    }

    // The checksum sums all header bytes, counting its own field (offsets 148 to 155) as eight
    // spaces. That field therefore always contributes 8 × 32 = 256.
    const auto checksum = octal(header.data() + 148, 8);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < header.size(); ++i)
      sum += (i >= 148 && i < 156) ? 0x20u : static_cast<unsigned char>(header[i]);
    // Offset 257 holds the magic. Only "ustar" headers are read, and in these the 155-byte prefix
    // at 345 is meaningful.
    if (!checksum || *checksum != sum || std::memcmp(header.data() + 257, "ustar", 5) != 0) return bad();

    std::string name = fieldText(header.data(), 100);
    const std::string prefix = fieldText(header.data() + 345, 155);
    // A long ustar name is split into prefix and name. They are joined with '/' before the check,
    // so a ".." in the prefix is refused too.
    if (!prefix.empty()) name = prefix + "/" + name;
    const auto size = octal(header.data() + 124, 12);
    const auto mode = octal(header.data() + 100, 8);
    const char type = header[156];
    const auto parts = safeParts(name);
    if (!size || !mode || !parts) return bad();

    // Type '5' is a folder. It is made with all its parents and may appear twice, since an
    // existing folder is opened, not refused.
    if (type == '5') {
      if (*size != 0) return bad();
      const fdCloser folder(openFolders(intoFd, *parts, parts->size()));
      if (folder.fd < 0) return bad();
      continue;
    }
    if (type != '0' && type != '\0') return bad();  // links, devices and extensions are refused
    // parts has at least one element, so size() - 1 opens only the parents, and the last part is
    // the file name.
    const fdCloser parent(openFolders(intoFd, *parts, parts->size() - 1));
    if (parent.fd < 0) return bad();
    // Any execute bit gives 0755 and none gives 0644, so 0700 becomes 0755 and 04600 becomes 0644.
    // No setuid, group or other bits are taken from the package.
    const mode_t fileMode = (*mode & 0111) != 0 ? 0755 : 0644;
    const fdCloser out(
        ::openat(parent.fd, parts->back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0 || ::fchmod(out.fd, fileMode) != 0) return bad();  // also a name given twice
    std::uint64_t left = *size;
    bool ok = true;
    while (ok && left > 0) {
      // Copies at most 64 KiB per step, so a 100000-byte file goes as 65536 and then 34464 bytes.
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      ok =
          readFull(read, buffer.data(), chunk) == static_cast<ssize_t>(chunk) && writeAll(out.fd, buffer.data(), chunk);
      left -= chunk;
    }
    if (!ok) return bad();
    // Data ends on a 512 boundary. A 700-byte file is followed by 324 padding bytes, and a
    // 1024-byte file by none.
    const std::size_t padding = static_cast<std::size_t>((512 - *size % 512) % 512);
    if (padding > 0 && readFull(read, buffer.data(), padding) != static_cast<ssize_t>(padding)) return bad();
  }
}

std::expected<std::string, std::string> installPackage(const selfContainedInstall& install,
                                                       const std::string& packagePath,
                                                       const releaseManifest& manifest) {
  const fs::path package(packagePath);
  // The package's folder must be private. The file is then opened relative to that checked
  // folder's descriptor, not by its path again.
  const fdCloser downloads(::open(package.parent_path().c_str(), folderFlags));
  if (downloads.fd < 0 || !privateFolder(downloads.fd))
    return failure("更新包的保存目录不是本用户专有的目录（须为 0700）");
  const fdCloser input(
      ::openat(downloads.fd, package.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (input.fd < 0 || ::fstat(input.fd, &info) != 0) return failure("无法读取更新包");
  // Another user, or a second name for the file, could change it while it is read.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 || (info.st_mode & 022) != 0)
    return failure("更新包不是本用户专有的普通文件");
  // A size mismatch is refused before any folder is made.
  if (static_cast<std::uint64_t>(info.st_size) != manifest.size) return failure("更新包大小与签名信息不符");
  if (!parseVersion(manifest.version)) return failure("更新信息中的版本号无效");  // it names a folder

  // A random tag gives each attempt its own folder name, such as "0.3.8-" plus the tag, so
  // installing a version again does not reuse the running version's folder.
  const std::string tag = randomHex(4);
  if (tag.empty()) return failure("无法安装更新");
  const std::string folder = manifest.version + "-" + tag;
  // The dot-prefixed staging name keeps unfinished content apart from version folders, and mkdirat
  // fails if that name exists.
  const std::string staging = ".staging-" + folder;
  const fs::path root(install.root);
  const fdCloser rootFd(::open(root.c_str(), folderFlags));
  const fdCloser versions(rootFd.fd < 0 ? -1 : ::openat(rootFd.fd, "versions", folderFlags));
  if (versions.fd < 0 || ::mkdirat(versions.fd, staging.c_str(), 0700) != 0) return failure("无法安装更新");
  // Removes by path and ignores errors. It runs on each failure before the staging folder is
  // renamed.
  const auto cleanup = [&] {
    std::error_code ec;
    fs::remove_all(root / "versions" / staging, ec);
  };
  const fdCloser stagingFd(::openat(versions.fd, staging.c_str(), folderFlags));
  hashContext hash;
  if (stagingFd.fd < 0 || !hash.ctx) {
    cleanup();
    return failure("无法安装更新");
  }

  // The bytes unpacked are the bytes hashed: no second read that a change could slip into.
  std::uint64_t seen = 0;
  // seen counts every byte read. Once it passes the signed size, the source fails without hashing
  // that chunk, so a file grown after the fstat cannot feed extra bytes to the hash.
  const byteSource source = [&](char* data, std::size_t size) -> ssize_t {
    const ssize_t n = readSome(input.fd, data, size);
    if (n <= 0) return n;
    seen += static_cast<std::uint64_t>(n);
    if (seen > manifest.size) return -1;
    EVP_DigestUpdate(hash.ctx, data, static_cast<std::size_t>(n));
    return n;
  };
  // Whatever extractTar answers, the rest of the file is drained through the same source. The hash
  // then covers every byte even when the tar stopped early.
  const auto unpacked = extractTar(source, stagingFd.fd);
  std::vector<char> rest(1 << 16);
  ssize_t n = 0;
  while ((n = source(rest.data(), rest.size())) > 0) {
  }
  const auto digest = finalDigest(hash.ctx);
  // A package other than the signed one is reported as such, whatever its bytes made of the tar.
  if (n < 0 || seen != manifest.size || !digest || *digest != manifest.sha256) {
    cleanup();
    return failure("更新包的 SHA-256 与签名信息不符");
  }
  // This is reached only with the signed bytes, so a tar error is reported only for a package that
  // matched its signature.
  if (!unpacked) {
    cleanup();
    return std::unexpected(unpacked.error());
  }

  struct stat exe {};
  // The tree must hold bin/selvane as a regular file with the owner execute bit. A package with
  // only lib/ fails here.
  if (::fstatat(stagingFd.fd, "bin/selvane", &exe, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(exe.st_mode) ||
      (exe.st_mode & 0100) == 0) {
    cleanup();
    return failure("更新包中没有可执行的 bin/selvane");
  }
  // One flush of everything unpacked before the folder is switched in.
  if (::fchmod(stagingFd.fd, 0755) != 0 || ::syncfs(stagingFd.fd) != 0 ||
      ::renameat(versions.fd, staging.c_str(), versions.fd, folder.c_str()) != 0) {
    cleanup();
    return failure("无法安装更新");
  }
  ::fsync(versions.fd);

  // The switch is one rename of a fresh link over `current`: a start sees the old or the new folder.
  const std::string link = ".current-" + tag;
  // symlinkat fails if the temporary link name exists, and the rename replaces current in one
  // step. On failure the new version folder is removed and current still names the old one.
  if (::symlinkat(("versions/" + folder).c_str(), rootFd.fd, link.c_str()) != 0 ||
      ::renameat(rootFd.fd, link.c_str(), rootFd.fd, "current") != 0) {
    ::unlinkat(rootFd.fd, link.c_str(), 0);
    std::error_code ec;
    fs::remove_all(root / "versions" / folder, ec);
    return failure("无法切换到新版本");
  }
  ::fsync(rootFd.fd);
  // Answers the folder name under versions/, not a full path.
  return folder;
}

}  // namespace selvane::update
