/*
 * Reads and writes the newest remembered issue time as decimal text in one file of the private
 * state folder that openPrivateFolder opens. Reading treats a missing file as zero and any other
 * problem as the unreadable error. Writing builds a temporary file and renames it over the old
 * one, so a reader sees either the old number or the new one, never a partial write.
 */
#include "platform/update_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/update_package.h"

namespace selvane::update {
namespace {

constexpr const char* stateFile = "newest-issued";
constexpr const char* stateTemp = "newest-issued.new";
constexpr const char* unreadable = "无法读取更新状态";
constexpr const char* unwritable = "无法保存更新状态";

}  // namespace

std::expected<std::uint64_t, std::string> newestIssued(const std::string& stateDir) {
  const auto folder = openPrivateFolder(stateDir);
  if (!folder) return std::unexpected(std::string(unreadable));
  // O_NOFOLLOW refuses a symlink at the name, and O_NONBLOCK keeps a FIFO placed there from
  // blocking the open; errno is saved at once because the close below may change it.
  const int fd = ::openat(*folder, stateFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int openError = errno;
  ::close(*folder);
  if (fd < 0) {
    // No file yet means no manifest was remembered, so the answer is zero.
    if (openError == ENOENT) return 0;
    return std::unexpected(std::string(unreadable));
  }
  char text[32];
  struct stat info {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t n = regular ? ::read(fd, text, sizeof text) : -1;
  ::close(fd);
  std::uint64_t value = 0;
  // An empty file is refused, and so is a read that fills all 32 bytes, since it may have been cut
  // short; at most 31 digits pass, more than the 20 a uint64 needs.
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof text) return std::unexpected(std::string(unreadable));
  const auto [end, ec] = std::from_chars(text, text + n, value);
  // Every byte read must be a digit: "123\n" fails on the leftover newline, and a number too big
  // for a uint64 fails as out of range.
  if (ec != std::errc() || end != text + n) return std::unexpected(std::string(unreadable));
  return value;
}

std::expected<void, std::string> rememberIssued(const std::string& stateDir, std::uint64_t issued) {
  const auto folder = openPrivateFolder(stateDir);
  if (!folder) return std::unexpected(std::string(unwritable));
  const int dir = *folder;
  ::unlinkat(dir, stateTemp, 0);
  const int fd = ::openat(dir, stateTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const std::string text = std::to_string(issued);
  // fchmod sets exactly 0600 whatever the umask, and fsync puts the number on disk before the
  // rename makes it the remembered one.
  bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // An error reported only at close also counts as a failed write.
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(dir, stateTemp, dir, stateFile) == 0;
  if (!ok) ::unlinkat(dir, stateTemp, 0);
  ::fsync(dir);
  ::close(dir);
  if (!ok) return std::unexpected(std::string(unwritable));
  return {};
}

}  // namespace selvane::update
