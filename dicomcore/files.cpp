#include "files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include <openssl/rand.h>

namespace dicomcore {

namespace {

faultHook& hookSlot() {
  static faultHook hook;
  return hook;
}

int injected(fileStep step, const std::string& name) {
  const auto& hook = hookSlot();
  return hook ? hook(step, name) : 0;
}

std::uint64_t randomNumber() {
  std::uint64_t n = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) == 1) return n;
  // Exclusive creation still guards against a repeat; the clock only has to vary.
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::vector<std::string> components(std::string_view clean) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < clean.size()) {
    while (i < clean.size() && clean[i] == '/') ++i;
    std::size_t j = i;
    while (j < clean.size() && clean[j] != '/') ++j;
    if (j > i) parts.emplace_back(clean.substr(i, j - i));
    i = j;
  }
  return parts;
}

constexpr int folderFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Intermediate folders need only be passed through; the last one is opened for reading so that it
// can be synced, falling back to a path handle where it may not be read.
sysResult<fileHandle> walk(const std::string& path, bool make, std::vector<std::string>* made) {
  auto clean = cleanAbsolute(path);
  if (!clean) return std::unexpected(clean.error());
  const auto parts = components(*clean);
  fileHandle current(::open("/", (parts.empty() ? O_RDONLY : O_PATH) | folderFlags));
  if (!current) return std::unexpected(errno);
  std::string reached;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string& part = parts[i];
    reached += "/" + part;
    auto openPart = [&] {
      int fd = ::openat(current.get(), part.c_str(), (last ? O_RDONLY : O_PATH) | folderFlags);
      if (fd < 0 && last && errno == EACCES) fd = ::openat(current.get(), part.c_str(), O_PATH | folderFlags);
      return fd;
    };
    int fd = openPart();
    if (fd < 0 && errno == ENOENT && make) {
      int err = injected(fileStep::makeFolder, reached);
      if (err == 0 && ::mkdirat(current.get(), part.c_str(), 0700) != 0) err = errno;
      if (err == 0) {
        if (made) made->push_back(reached);
      } else if (err != EEXIST) {  // made meanwhile by someone else: open what is there
        return std::unexpected(err);
      }
      fd = openPart();
    }
    if (fd < 0) return std::unexpected(errno);
    current = fileHandle(fd);
  }
  return current;
}

}  // namespace

bool usablePath(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

sysResult<std::string> cleanAbsolute(std::string_view path) {
  if (!usablePath(path)) return std::unexpected(EINVAL);
  std::string full;
  if (path.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::unexpected(errno);
    full = cwd;
    full += '/';
  }
  full += path;
  std::vector<std::string> parts;
  for (auto& part : components(full)) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != ".") {
      parts.push_back(std::move(part));
    }
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? std::string("/") : out;
}

std::string patternName(std::string_view pattern) {
  std::string out;
  for (const char c : pattern) {
    if (c == '*') {
      out += std::to_string(randomNumber());
    } else {
      out += c;
    }
  }
  return out;
}

fileHandle& fileHandle::operator=(fileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

fileHandle::~fileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int fileHandle::close() {
  if (fd_ < 0) return EBADF;
  // Linux releases the descriptor even when close reports an error: never retry it.
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

sysResult<fileHandle> openFolder(const std::string& path) { return walk(path, false, nullptr); }

sysResult<fileHandle> makeFolders(const std::string& path, std::vector<std::string>* made) {
  return walk(path, true, made);
}

int syncFolder(const std::string& path) {
  auto folder = openFolder(path);
  if (!folder) return folder.error();
  return ::fsync(folder->get()) == 0 ? 0 : errno;
}

int writeAll(int fd, std::string_view bytes, const std::string& name) {
  if (const int err = injected(fileStep::write, name)) return err;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int syncFile(int fd, const std::string& name) {
  if (const int err = injected(fileStep::sync, name)) return err;
  return ::fsync(fd) == 0 ? 0 : errno;
}

int closeFile(fileHandle& file, const std::string& name) {
  if (const int err = injected(fileStep::close, name)) {
    file.close();
    return err;
  }
  return file.close();
}

sysResult<std::pair<fileHandle, std::string>> createExclusive(const fileHandle& folder, std::string_view pattern) {
  // A random name is taken only by a stray file or an attacker; a few tries settle either.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = patternName(pattern);
    if (const int err = injected(fileStep::create, name)) return std::unexpected(err);
    const int fd = ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fileHandle(fd), std::move(name)};
    if (errno != EEXIST && errno != EINTR) return std::unexpected(errno);
    if (pattern.find('*') == std::string_view::npos) return std::unexpected(EEXIST);
  }
  return std::unexpected(EEXIST);
}

int readWhole(int fd, std::uint64_t maxSize, std::string& buffer) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_size < 0) return EINVAL;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > maxSize) return EFBIG;
  // One byte of room more than the size, so that a file that grew meanwhile is noticed at once.
  const std::size_t room = static_cast<std::size_t>(size) + 1;
  int err = 0;
  std::size_t got = 0;
  try {
    buffer.resize_and_overwrite(room, [&](char* p, std::size_t) {
      while (got < room) {
        const ssize_t n = ::pread(fd, p + got, room - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        // A short read that ends at the size the file had is its end: no second call for it.
        if (got == size) break;
      }
      return got;
    });
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  if (err != 0) return err;
  // A file that changed size while being read is not the file that was checked.
  return got == size ? 0 : EIO;
}

int readFileAt(const fileHandle& folder, const std::string& name, std::uint64_t maxSize, std::string& buffer) {
  const fileHandle file(
      ::openat(folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!file) return errno;
  return readWhole(file.get(), maxSize, buffer);
}

sysResult<std::string> readFileAt(const fileHandle& folder, const std::string& name, std::uint64_t maxSize) {
  std::string out;
  if (const int err = readFileAt(folder, name, maxSize, out)) return std::unexpected(err);
  return out;
}

bool engineTemporary(std::string_view name) {
  constexpr std::string_view head = ".selvane-", tail = ".partial";
  if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size()) return false;
  std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  for (const std::string_view kind : {"edit-", "report-", "backup-"}) {
    if (middle.starts_with(kind)) {
      middle.remove_prefix(kind.size());
      break;
    }
  }
  return !middle.empty() && middle.find_first_not_of("0123456789") == std::string_view::npos;
}

namespace {

// Linking an unnamed file to a name goes through its /proc/self/fd entry (AT_EMPTY_PATH would need
// a capability); without /proc the named temporary is used from the start.
bool unnamedFilesLinkable() {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The answers of an O_TMPFILE open that mean "not here", not "not allowed".
bool unnamedRefused(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

}  // namespace

sysResult<tempFile> tempFile::create(const fileHandle& folder, std::string_view pattern) {
  fileHandle own(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!own) return std::unexpected(errno);
  if (unnamedFilesLinkable()) {
    std::string name = patternName(pattern);
    if (const int err = injected(fileStep::create, name)) return std::unexpected(err);
    int err = injected(fileStep::unnamed, name);
    if (err == 0) {
      const int fd = ::openat(own.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd >= 0) return tempFile(std::move(own), fileHandle(fd), std::move(name), true);
      err = errno;
    }
    if (!unnamedRefused(err)) return std::unexpected(err);
  }
  auto created = createExclusive(own, pattern);
  if (!created) return std::unexpected(created.error());
  return tempFile(std::move(own), std::move(created->first), std::move(created->second), false);
}

tempFile::~tempFile() {
  file_.close();
  reader_.close();
  if (!unnamed_ && folder_ && !name_.empty() && !renamed_) ::unlinkat(folder_.get(), name_.c_str(), 0);
}

int tempFile::setMode(mode_t mode) { return ::fchmod(file_.get(), mode) == 0 ? 0 : errno; }

int tempFile::write(std::string_view bytes) { return writeAll(file_.get(), bytes, name_); }

int tempFile::sync() { return syncFile(file_.get(), name_); }

int tempFile::close() {
  if (unnamed_ && file_) {
    // Once the written handle is closed only this one still reaches the file.
    reader_ = fileHandle(::open(procPath(file_.get()).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!reader_) {
      const int err = errno;
      file_.close();
      return err;
    }
  }
  return closeFile(file_, name_);
}

int tempFile::readBack(std::uint64_t maxSize, std::string& buffer) {
  if (unnamed_) return reader_ ? readWhole(reader_.get(), maxSize, buffer) : EBADF;
  return readFileAt(folder_, name_, maxSize, buffer);
}

int tempFile::commit(const std::string& finalName) {
  int err = injected(fileStep::link, finalName);
  if (err == 0) {
    if (unnamed_ && !reader_) return EBADF;
    const std::string from = unnamed_ ? procPath(reader_.get()) : name_;
    const int fromFolder = unnamed_ ? AT_FDCWD : folder_.get();
    const int flags = unnamed_ ? AT_SYMLINK_FOLLOW : 0;
    int rc = 0;
    do {
      rc = ::linkat(fromFolder, from.c_str(), folder_.get(), finalName.c_str(), flags);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    err = errno;
  }
  // FAT and exFAT have no hard links (EPERM); a rename that refuses an existing name is just as safe.
  // They have no unnamed files either, so an unnamed file never gets here.
  if (unnamed_ || (err != EPERM && err != EOPNOTSUPP)) return err;
  int rc = 0;
  do {
    rc = ::renameat2(folder_.get(), name_.c_str(), folder_.get(), finalName.c_str(), RENAME_NOREPLACE);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno;
  renamed_ = true;
  return 0;
}

faultHook setFaultHook(faultHook hook) { return std::exchange(hookSlot(), std::move(hook)); }

}  // namespace dicomcore
