#include "selvane_base/file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace selvane::base {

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

int fileDescriptor::close() {
  if (fd_ < 0) return EBADF;
  // Linux releases the descriptor even when close reports an error: never retry it.
  const int rc = ::close(std::exchange(fd_, -1));
  return rc == 0 ? 0 : errno;
}

fileDescriptor openForReading(const std::string& path, symlinks links) {
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == symlinks::refuse ? O_NOFOLLOW : 0);
  return fileDescriptor(::open(path.c_str(), flags));
}

}  // namespace selvane::base
