#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "bytes.h"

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
sysResult<fileDescriptor> walk(const std::string& path, bool make, std::vector<std::string>* made) {
  auto clean = cleanAbsolute(path);
  if (!clean) return std::unexpected(clean.error());
  const auto parts = components(*clean);
  fileDescriptor current(::open("/", (parts.empty() ? O_RDONLY : O_PATH) | folderFlags));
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
    current = fileDescriptor(fd);
  }
  return current;
}

}  // namespace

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

sysResult<fileDescriptor> openFolder(const std::string& path) { return walk(path, false, nullptr); }

sysResult<fileDescriptor> makeFolders(const std::string& path, std::vector<std::string>* made) {
  return walk(path, true, made);
}

int syncFolder(const std::string& path) {
  auto folder = openFolder(path);
  if (!folder) return folder.error();
  return syncFolder(*folder, path);
}

int syncFolder(const fileDescriptor& folder, const std::string& path) {
  if (const int err = injected(fileStep::folderSync, path)) return err;
  return ::fsync(folder.get()) == 0 ? 0 : errno;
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

int closeFile(fileDescriptor& file, const std::string& name) {
  if (const int err = injected(fileStep::close, name)) {
    file.close();
    return err;
  }
  return file.close();
}

sysResult<std::pair<fileDescriptor, std::string>> createExclusive(const fileDescriptor& folder,
                                                                  std::string_view pattern) {
  // A random name is taken only by a stray file or an attacker; a few tries settle either.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = patternName(pattern);
    if (const int err = injected(fileStep::create, name)) return std::unexpected(err);
    fileDescriptor file = createNewAt(folder.get(), name);
    if (file) return std::pair{std::move(file), std::move(name)};
    if (errno != EEXIST && errno != EINTR) return std::unexpected(errno);
    if (pattern.find('*') == std::string_view::npos) return std::unexpected(EEXIST);
  }
  return std::unexpected(EEXIST);
}

int readWhole(int fd, std::uint64_t maxSize, std::string& buffer, const std::string& name) {
  if (const int err = injected(fileStep::read, name)) return err;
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
  return got == size ? 0 : ESTALE;
}

sysResult<std::string> hashWhole(int fd, const std::string& name) {
  if (const int err = injected(fileStep::read, name)) return std::unexpected(err);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::unexpected(ENOMEM);
  constexpr std::size_t chunk = 1 << 16;
  const auto buffer = std::make_unique<char[]>(chunk);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.get(), chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n)) != 1) return std::unexpected(ENOMEM);
    at += n;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) return std::unexpected(ENOMEM);
  return hexText(out, length);
}

int readFileAt(const fileDescriptor& folder, const std::string& name, std::uint64_t maxSize, std::string& buffer) {
  const fileDescriptor file = openForReadingAt(folder.get(), name, symlinks::refuse);
  if (!file) return errno;
  return readWhole(file.get(), maxSize, buffer, name);
}

sysResult<std::string> readFileAt(const fileDescriptor& folder, const std::string& name, std::uint64_t maxSize) {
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

bool displacedName(std::string_view name) {
  constexpr std::string_view head = "selvane-displaced-", tail = ".dcm";
  if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size()) return false;
  const std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  return middle.find_first_not_of("0123456789") == std::string_view::npos;
}

namespace {

struct folderEntry {
  std::string name;
  ino_t inode;
};

// Every name in the folder with its inode as the listing tells it; a stat confirms before use.
std::vector<folderEntry> entriesOf(const fileDescriptor& folder) {
  std::vector<folderEntry> out;
  fileDescriptor listFd = openDirectoryAt(folder.get(), ".", symlinks::follow);
  if (!listFd) return out;
  struct closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, closer> list(::fdopendir(listFd.get()));
  if (!list) return out;
  listFd.release();  // the folder stream closes it now
  while (const dirent* entry = ::readdir(list.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") out.push_back({std::string(name), entry->d_ino});
  }
  return out;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The other names of a file in the folder.
std::vector<std::string> otherNames(const fileDescriptor& folder, const std::vector<folderEntry>& entries,
                                    const std::string& name, const struct stat& file) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    struct stat st {};
    if (e.inode != file.st_ino || e.name == name) continue;
    if (::fstatat(folder.get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, file)) {
      out.push_back(e.name);
    }
  }
  return out;
}

// A name of ours that holds no data of its own: the file lives on under every other name it has.
bool committedName(const std::string& name) { return !name.starts_with(".selvane-") && !displacedName(name); }

// Removes the name when it leads to a regular file of the user, untouched for long and locked by no
// living writer, and `removable` still holds for it once locked. Nothing but a regular file is
// ever opened: a device node opened can already act.
bool removeIfStale(const fileDescriptor& folder, const std::string& name, uid_t user, std::time_t oldest,
                   const std::function<bool(const struct stat&)>& removable) {
  struct stat named {};
  if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      named.st_uid != user || !removable(named)) {
    return false;
  }
  const fileDescriptor file = openForReadingAt(folder.get(), name, symlinks::refuse);
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user || st.st_mtime > oldest) {
    return false;
  }
  // A living writer holds its lock; a killed one held it only until it died.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
  if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named, st) ||
      !removable(named)) {
    return false;
  }
  return ::unlinkat(folder.get(), name.c_str(), 0) == 0;
}

}  // namespace

int removeStaleTemporaries(const fileDescriptor& folder) {
  const uid_t user = ::geteuid();
  const auto entries = entriesOf(folder);
  const auto now = std::chrono::system_clock::now();
  const auto oldest = std::chrono::system_clock::to_time_t(now - std::chrono::minutes(staleTemporaryMinutes));
  int removed = 0;
  // Displaced names first: one that still holds our new file frees its temporary for the next step.
  for (const auto& e : entries) {
    if (!displacedName(e.name)) continue;
    removed += removeIfStale(folder, e.name, user, oldest, [&](const struct stat& st) {
      if (st.st_nlink < 2) return false;
      const auto others = otherNames(folder, entries, e.name, st);
      return std::any_of(others.begin(), others.end(), [](const std::string& n) { return engineTemporary(n); });
    });
  }
  for (const auto& e : entries) {
    if (!engineTemporary(e.name)) continue;
    removed += removeIfStale(folder, e.name, user, oldest, [&](const struct stat& st) {
      if (st.st_nlink == 1) return true;
      // A second link elsewhere, or under a name that is not a committed one, is someone's data.
      const auto others = otherNames(folder, entries, e.name, st);
      return others.size() + 1 == st.st_nlink && std::all_of(others.begin(), others.end(), committedName);
    });
  }
  return removed;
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

namespace {

// The writer's lock and the handle that keeps it: a duplicate shares the open file, so the lock
// outlives the closing of the written handle. A file system without locks still gets the file.
fileDescriptor heldHandle(int fd) {
  ::flock(fd, LOCK_EX | LOCK_NB);
  return fileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

}  // namespace

sysResult<tempFile> tempFile::create(const fileDescriptor& folder, std::string_view pattern) {
  fileDescriptor own(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
  if (!own) return std::unexpected(errno);
  if (unnamedFilesLinkable()) {
    std::string name = patternName(pattern);
    if (const int err = injected(fileStep::create, name)) return std::unexpected(err);
    int err = injected(fileStep::unnamed, name);
    if (err == 0) {
      fileDescriptor file = createUnnamedAt(own.get());
      if (file) {
        fileDescriptor held = heldHandle(file.get());
        if (!held) return std::unexpected(errno);
        return tempFile(std::move(own), std::move(file), std::move(held), std::move(name), std::string(pattern), true);
      }
      err = errno;
    }
    if (!unnamedRefused(err)) return std::unexpected(err);
  }
  auto created = createExclusive(own, pattern);
  if (!created) return std::unexpected(created.error());
  fileDescriptor held = heldHandle(created->first.get());
  if (!held) {
    const int err = errno;
    ::unlinkat(own.get(), created->second.c_str(), 0);
    return std::unexpected(err);
  }
  return tempFile(std::move(own), std::move(created->first), std::move(held), std::move(created->second),
                  std::string(pattern), false);
}

tempFile::~tempFile() {
  file_.close();
  // The name goes before the lock, so that no cleaner ever finds it unlocked.
  if (!unnamed_ && folder_ && !name_.empty() && !renamed_) ::unlinkat(folder_.get(), name_.c_str(), 0);
  held_.close();
}

int tempFile::setMode(mode_t mode) { return ::fchmod(held_.get(), mode) == 0 ? 0 : errno; }

int tempFile::write(std::string_view bytes) { return writeAll(file_.get(), bytes, name_); }

int tempFile::sync() { return syncFile(file_.get(), name_); }

int tempFile::close() { return closeFile(file_, name_); }

int tempFile::readBack(std::uint64_t maxSize, std::string& buffer) {
  if (!unnamed_ && !nameIsOurs()) return ESTALE;
  return readWhole(held_.get(), maxSize, buffer, name_);
}

bool tempFile::nameIsOurs() const {
  struct stat named {};
  struct stat held {};
  return ::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(named.st_mode) &&
         ::fstat(held_.get(), &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

int tempFile::commit(const std::string& finalName) {
  int err = injected(fileStep::link, finalName);
  if (err == 0) {
    if (!held_) return EBADF;
    if (!unnamed_ && !nameIsOurs()) return ESTALE;
    const std::string from = unnamed_ ? procPath(held_.get()) : name_;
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

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The checked file by identity, size and modification time: what an exchange leaves unchanged.
bool sameContent(const struct stat& now, const struct stat& checked) {
  return S_ISREG(now.st_mode) && sameFile(now, checked) && now.st_size == checked.st_size &&
         sameTime(now.st_mtim, checked.st_mtim);
}

// Whether the name still leads to the file that was checked, unchanged since: a write or a change
// of its attributes moves the change time, a file put in its place has another inode. 0: it does;
// -1: another file or none is there; else the errno of a failing look.
int nameHolds(int folder, const std::string& name, const struct stat& checked) {
  struct stat now {};
  int err = injected(fileStep::status, name);
  if (err == 0 && ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) err = errno;
  if (err == ENOENT || err == ENOTDIR) return -1;
  if (err != 0) return err;
  return sameContent(now, checked) && sameTime(now.st_ctim, checked.st_ctim) ? 0 : -1;
}

int exchangeNames(int folder, const std::string& a, const std::string& b) {
  int rc = 0;
  do {
    rc = ::renameat2(folder, a.c_str(), folder, b.c_str(), RENAME_EXCHANGE);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

// The answers of an exchange that mean the file system cannot exchange, not that it failed.
bool exchangeRefused(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// The answers of a link that mean the file system has no hard links.
bool linksRefused(int err) { return err == EPERM || err == EOPNOTSUPP || err == EMLINK; }

}  // namespace

void tempFile::unlinkIfSame(const std::string& name, const struct stat& file) const {
  struct stat named {};
  if (::fstatat(folder_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(named, file)) {
    ::unlinkat(folder_.get(), name.c_str(), 0);
  }
}

replaceOutcome tempFile::replace(const std::string& finalName, const struct stat& checked) {
  using kind = replaceOutcome::kind;
  const auto failed = [](int err) { return replaceOutcome{kind::failed, err, {}}; };
  if (!held_) return failed(EBADF);
  struct stat ours {};
  if (::fstat(held_.get(), &ours) != 0) return failed(errno);
  // A second name of the written file in its folder: the hidden one of an unnamed file, which lives
  // only until the commit and stays locked, or the named temporary's own.
  const auto linkAs = [&](const std::string& from, std::string_view pattern) -> sysResult<std::string> {
    int err = EEXIST;
    std::string name;
    for (int attempt = 0; attempt < 64 && err == EEXIST; ++attempt) {
      name = patternName(pattern);
      const bool fromProc = from.empty();
      err = ::linkat(fromProc ? AT_FDCWD : folder_.get(), fromProc ? procPath(held_.get()).c_str() : from.c_str(),
                     folder_.get(), name.c_str(), fromProc ? AT_SYMLINK_FOLLOW : 0) == 0
                ? 0
                : errno;
      if (err == EINTR) err = EEXIST;
    }
    if (err != 0) return std::unexpected(err);
    return name;
  };
  std::string from = name_;
  if (unnamed_) {
    auto hidden = linkAs(std::string(), pattern_);
    if (!hidden) return failed(hidden.error());
    from = std::move(*hidden);
  } else if (!nameIsOurs()) {
    return failed(ESTALE);
  }
  // The hidden name of an unnamed file goes on every way out; a named one goes with the guard.
  const auto done = [&](replaceOutcome outcome) {
    if (unnamed_) unlinkIfSame(from, ours);
    return outcome;
  };
  if (const int seen = nameHolds(folder_.get(), finalName, checked)) {
    return done(seen < 0 ? replaceOutcome{kind::refused, 0, {}} : failed(seen));
  }
  int err = injected(fileStep::exchange, finalName);
  if (err == 0) {
    // The written file is exchanged under a name of its own, so that whatever comes out never lies
    // under a temporary's name, which a clean-up may remove: the clean-up tells our file under it
    // from another by the temporary that names ours too.
    auto displaced = linkAs(from, displacedPattern);
    if (!displaced && !linksRefused(displaced.error())) return done(failed(displaced.error()));
    // Without hard links: the rename below, as without an exchange.
    err = displaced ? exchangeNames(folder_.get(), *displaced, finalName) : EINVAL;
    if (displaced && err != 0) unlinkIfSame(*displaced, ours);
    if (displaced && err == 0) {
      // The exchange sets the change time of both files, not their modification time: what came out
      // is known by its inode, size and modification time; its change time was compared before.
      struct stat out {};
      int seen = injected(fileStep::exchanged, finalName);
      if (seen == 0 && ::fstatat(folder_.get(), displaced->c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0) seen = errno;
      if (seen == 0 && sameContent(out, checked)) {
        // The displaced file is the one checked, whose bytes the backup holds.
        unlinkIfSame(*displaced, checked);
        return done({kind::replaced, 0, {}});
      }
      // Another program put its file there meanwhile, or what came out is unknown: it gets its name
      // back, ours the displaced one.
      int back = injected(fileStep::swapBack, finalName);
      if (back == 0) back = exchangeNames(folder_.get(), *displaced, finalName);
      if (back != 0) return done({kind::stranded, back, std::move(*displaced)});
      unlinkIfSame(*displaced, ours);
      return done(seen != 0 ? failed(seen) : replaceOutcome{kind::refused, 0, {}});
    }
  }
  if (!exchangeRefused(err)) return done(failed(err));
  // No exchange on this file system: the name is checked once more right before the rename.
  if (const int seen = nameHolds(folder_.get(), finalName, checked)) {
    return done(seen < 0 ? replaceOutcome{kind::refused, 0, {}} : failed(seen));
  }
  int rc = 0;
  do {
    rc = ::renameat(folder_.get(), from.c_str(), folder_.get(), finalName.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return done(failed(errno));
  if (!unnamed_) renamed_ = true;
  return {kind::replaced, 0, {}};
}

faultHook setFaultHook(faultHook hook) { return std::exchange(hookSlot(), std::move(hook)); }

int injected(fileStep step, const std::string& name) {
  const auto& hook = hookSlot();
  return hook ? hook(step, name) : 0;
}

}  // namespace dicomcore
