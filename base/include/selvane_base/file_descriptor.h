// The one owner of a file descriptor, and the ways a file or folder is opened: closed on exec,
// never blocking on a FIFO or a device, never taking a terminal as the controlling one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <utility>

namespace selvane::base {

class fileDescriptor {
 public:
  fileDescriptor() = default;
  explicit fileDescriptor(int fd) : fd_(fd) {}
  fileDescriptor(fileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  fileDescriptor& operator=(fileDescriptor&& other) noexcept;
  fileDescriptor(const fileDescriptor&) = delete;
  fileDescriptor& operator=(const fileDescriptor&) = delete;
  ~fileDescriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and answers the close's own result (0 or errno); the owner is empty afterwards.
  int close();
  // Hands the descriptor over, open; the owner is empty afterwards.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A second descriptor of the same open file (sharing its offset and its locks), closed on exec; an
// empty owner, errno set, when it fails.
fileDescriptor duplicateDescriptor(int fd);

// Each open answers an empty owner, errno set, when it fails. With symlinks::refuse a final
// symbolic link fails (ELOOP); `folder` is the open folder a name is taken in.
enum class symlinks { follow, refuse };

// Read-only.
fileDescriptor openForReading(const std::string& path, symlinks links);
fileDescriptor openForReadingAt(int folder, const std::string& name, symlinks links);
// A folder, read-only, to be worked in through descriptors (openat, fsync, flock).
fileDescriptor openDirectory(const std::string& path, symlinks links);
fileDescriptor openDirectoryAt(int folder, const std::string& name, symlinks links);
// A new file for reading and writing, mode 0600 less the umask: a name that exists already, a
// link included, fails with EEXIST.
fileDescriptor createNewAt(int folder, const std::string& name);
// A file without a name in the folder (O_TMPFILE) until a link gives it one, for reading and
// writing, mode 0600 less the umask. EOPNOTSUPP, EISDIR or EINVAL where the file system cannot
// make one.
fileDescriptor createUnnamedAt(int folder);

// Writes all of data, again after a short or interrupted write; false on an error.
bool writeAll(int fd, const char* data, std::size_t size);

// Whether the folder open as fd is a real folder owned by user with mode 0700: no one else may
// enter it or change what is in it.
bool privateFolder(int fd, uid_t user);
enum class privateFolderFault { cannotOpen, notPrivate };
// Opens path as a private folder of user's, making it (mode 0700) when it is missing; one that
// exists is never changed. The folder itself must not be a link.
std::expected<fileDescriptor, privateFolderFault> openPrivateFolder(const std::string& path, uid_t user);

}  // namespace selvane::base
