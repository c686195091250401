// The one owner of a file descriptor, and the one way a file is opened to be read.
#pragma once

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

enum class symlinks { follow, refuse };
// Opens path read-only without blocking on a FIFO or a device, without taking a terminal as the
// controlling one and closed on exec; with symlinks::refuse a final symbolic link fails (ELOOP).
// An empty owner, errno set, when it fails.
fileDescriptor openForReading(const std::string& path, symlinks links);

}  // namespace selvane::base
