#include "temp_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dicomcore {

namespace {

// Linking an unnamed file to a name goes through its /proc/self/fd entry (AT_EMPTY_PATH would need
// a capability); without /proc the named temporary is used from the start.
bool unnamedFilesLinkable() {
  static const bool linkable = ::access("/proc/self/fd", X_OK) == 0;
  return linkable;
}

// The answers of an O_TMPFILE open that mean "not here", not "not allowed".
bool unnamedRefused(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// The writer's lock and the handle that keeps it: a duplicate shares the open file, so the lock
// outlives the closing of the written handle. A file system without locks still gets the file.
fileDescriptor heldHandle(int fd) {
  ::flock(fd, LOCK_EX | LOCK_NB);
  return duplicateDescriptor(fd);
}

}  // namespace

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

sysResult<tempFile> tempFile::create(const fileDescriptor& folder, std::string_view pattern) {
  fileDescriptor own = duplicateDescriptor(folder.get());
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
  if (!unnamed_ && folder_ && !name_.empty() && !renamed_ && injected(fileStep::unlink, name_) == 0) {
    ::unlinkat(folder_.get(), name_.c_str(), 0);
  }
  held_.close();
}

int tempFile::setMode(mode_t mode) { return ::fchmod(held_.get(), mode) == 0 ? 0 : errno; }

int tempFile::write(std::string_view bytes) { return writeAll(file_.get(), bytes, name_); }

int tempFile::sync() { return syncFile(file_.get(), name_); }

int tempFile::close() { return closeFile(file_, name_); }

int tempFile::readBack(std::uint64_t maxSize, std::string& buffer) {
  if (!unnamed_) {
    if (const int err = nameIsOurs()) return err;
  }
  return readWhole(held_.get(), maxSize, buffer, name_);
}

int tempFile::nameIsOurs() const {
  struct stat named {};
  struct stat held {};
  if (const int err = lookAtName(folder_.get(), name_, named)) return err == ENOENT || err == ENOTDIR ? ESTALE : err;
  if (const int err = lookAtFile(held_.get(), name_, held)) return err;
  return S_ISREG(named.st_mode) && sameFile(named, held) ? 0 : ESTALE;
}

int tempFile::commit(const std::string& finalName) {
  int err = injected(fileStep::link, finalName);
  if (err == 0) {
    if (!held_) return EBADF;
    if (!unnamed_) {
      if (const int look = nameIsOurs()) return look;
    }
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

}  // namespace dicomcore
