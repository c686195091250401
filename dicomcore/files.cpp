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

sysResult<std::string> readFileAt(const fileHandle& folder, const std::string& name, std::uint64_t maxSize) {
  fileHandle file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!file) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > maxSize) return std::unexpected(EFBIG);
  std::string out;
  try {
    out.resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return std::unexpected(ENOMEM);
  }
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(file.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that changed size while being read is not the file that was checked.
  char extra = 0;
  ssize_t more = 0;
  do {
    more = ::read(file.get(), &extra, 1);
  } while (more < 0 && errno == EINTR);
  if (got != out.size() || more != 0) return std::unexpected(EIO);
  return out;
}

sysResult<tempFile> tempFile::create(const fileHandle& folder, std::string_view pattern) {
  fileHandle own(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!own) return std::unexpected(errno);
  auto created = createExclusive(own, pattern);
  if (!created) return std::unexpected(created.error());
  return tempFile(std::move(own), std::move(created->first), std::move(created->second));
}

tempFile::~tempFile() {
  file_.close();
  if (folder_ && !name_.empty() && !renamed_) ::unlinkat(folder_.get(), name_.c_str(), 0);
}

int tempFile::write(std::string_view bytes) { return writeAll(file_.get(), bytes, name_); }

int tempFile::sync() { return syncFile(file_.get(), name_); }

int tempFile::close() { return closeFile(file_, name_); }

int tempFile::commit(const std::string& finalName) {
  int err = injected(fileStep::link, finalName);
  if (err == 0) {
    int rc = 0;
    do {
      rc = ::linkat(folder_.get(), name_.c_str(), folder_.get(), finalName.c_str(), 0);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return 0;
    err = errno;
  }
  // FAT and exFAT have no hard links (EPERM); a rename that refuses an existing name is just as safe.
  if (err != EPERM && err != EOPNOTSUPP) return err;
  int rc = 0;
  do {
    rc = ::renameat2(folder_.get(), name_.c_str(), folder_.get(), finalName.c_str(), RENAME_NOREPLACE);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno;
  renamed_ = true;
  return 0;
}

faultHook setFaultHook(faultHook hook) { return std::exchange(hookSlot(), std::move(hook)); }

int injected(fileStep step, const std::string& name) {
  const auto& hook = hookSlot();
  return hook ? hook(step, name) : 0;
}

}  // namespace dicomcore
