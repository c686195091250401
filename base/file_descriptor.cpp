/*
 * Wraps the open, openat, fcntl, mkdir and fstat calls behind the owning fileDescriptor. Each
 * opener hands its raw result, -1 included, to the explicit constructor, so a failed call yields
 * an empty owner with errno left as the call set it. Reading opens add O_NONBLOCK and O_NOCTTY,
 * and linkFlag adds O_NOFOLLOW when links are refused. openPrivateFolder runs mkdir,
 * openDirectory, fchmod and privateFolder in that order, so the check runs through fstat on the
 * descriptor that was opened, not on the name looked up a second time.
 */
#include "selvane_base/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace selvane::base {

namespace {

// O_NONBLOCK keeps the open itself from waiting on a FIFO that has no writer; it has no effect on
// reads from a regular file.
constexpr int readingFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// O_NOFOLLOW acts only on the final element; links in earlier elements of the path are still
// followed.
int linkFlag(symlinks links) { return links == symlinks::refuse ? O_NOFOLLOW : 0; }

}  // namespace

// The self check keeps a self-move from closing the very descriptor it would then keep.
fileDescriptor& fileDescriptor::operator=(fileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

fileDescriptor::~fileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// An empty owner answers EBADF without a system call, so a second close reports an error instead
// of closing a number that may since belong to another file.
int fileDescriptor::close() {
  if (fd_ < 0) return EBADF;
  // Linux releases the descriptor even when close reports an error: never retry it.
  const int rc = ::close(std::exchange(fd_, -1));
  // errno is read straight after the close, before any other call can change it.
  return rc == 0 ? 0 : errno;
}

fileDescriptor openForReading(const std::string& path, symlinks links) {
  return fileDescriptor(::open(path.c_str(), readingFlags | linkFlag(links)));
}

fileDescriptor openForReadingAt(int folder, const std::string& name, symlinks links) {
  return fileDescriptor(::openat(folder, name.c_str(), readingFlags | linkFlag(links)));
}

// F_DUPFD_CLOEXEC with 0 takes the lowest free number and sets close-on-exec in the same call,
// with no window where the copy lacks the flag.
fileDescriptor duplicateDescriptor(int fd) { return fileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

fileDescriptor openDirectory(const std::string& path, symlinks links) {
  return fileDescriptor(::open(path.c_str(), directoryFlags | linkFlag(links)));
}

fileDescriptor openDirectoryAt(int folder, const std::string& name, symlinks links) {
  return fileDescriptor(::openat(folder, name.c_str(), directoryFlags | linkFlag(links)));
}

fileDescriptor createNewAt(int folder, const std::string& name) {
  // O_EXCL with O_CREAT makes the existence check and the creation one step, so two writers cannot
  // both get the same name.
  return fileDescriptor(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

fileDescriptor createUnnamedAt(int folder) {
  // The name "." opens the folder itself; O_TMPFILE needs write access, hence O_RDWR.
  return fileDescriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // An interrupted write is retried; a count of zero is treated as failure so the loop cannot
    // spin forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool privateFolder(int fd, uid_t user) {
  struct stat info {};
  // Masking with 07777 keeps the setuid, setgid and sticky bits, so a folder with any of them set
  // fails the 0700 test.
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == user && (info.st_mode & 07777) == 0700;
}

std::expected<fileDescriptor, privateFolderFault> openPrivateFolder(const std::string& path, uid_t user) {
  // A failing mkdir, EEXIST included, is not an error here; the open and the check below decide
  // the answer.
  const bool made = ::mkdir(path.c_str(), 0700) == 0;
  fileDescriptor folder = openDirectory(path, symlinks::refuse);
  if (!folder) return std::unexpected(privateFolderFault::cannotOpen);
  // The umask may have taken bits from a folder we made; one made by anyone else is left alone.
  if (made) ::fchmod(folder.get(), 0700);
  if (!privateFolder(folder.get(), user)) return std::unexpected(privateFolderFault::notPrivate);
  return folder;
}

}  // namespace selvane::base
