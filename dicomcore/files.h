// File-system primitives for commits that must never lose or replace a file: clean absolute paths,
// folders reached and made through handles without following links, exclusive temporary files that
// are removed on every way out, checked write/fsync/close, and a commit that never replaces.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dicomcore/paths.h"

namespace dicomcore {

// Failures carry the errno value of the call that failed.
template <class T>
using sysResult = std::expected<T, int>;

// Empty paths and paths holding a NUL byte are never handed to the system.
bool usablePath(std::string_view path);

// The absolute form (relative paths are taken from the working folder) without ".", "..",
// repeated or trailing slashes; purely lexical. Refuses unusable paths.
sysResult<std::string> cleanAbsolute(std::string_view path);

// A pattern's "*" replaced by a random decimal number.
std::string patternName(std::string_view pattern);

// An owned file descriptor.
class fileHandle {
 public:
  fileHandle() = default;
  explicit fileHandle(int fd) : fd_(fd) {}
  fileHandle(fileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  fileHandle& operator=(fileHandle&& other) noexcept;
  fileHandle(const fileHandle&) = delete;
  fileHandle& operator=(const fileHandle&) = delete;
  ~fileHandle();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now and answers the close's own result (0 or errno); the handle is empty afterwards.
  int close();

 private:
  int fd_ = -1;
};

// Opens a folder by walking its clean absolute path from "/" one component at a time without
// following any link, so that a folder swapped for a link is refused instead of followed.
sysResult<fileHandle> openFolder(const std::string& path);
// The same walk, making each missing folder with permission 0700 one by one. `made` receives the
// folders created, outermost first.
sysResult<fileHandle> makeFolders(const std::string& path, std::vector<std::string>* made = nullptr);
// fsync of a folder reached by the same walk.
int syncFolder(const std::string& path);

// Checked steps on an open file; `name` only tells the test seam which file it is.
int writeAll(int fd, std::string_view bytes, const std::string& name);
int syncFile(int fd, const std::string& name);
int closeFile(fileHandle& file, const std::string& name);

// Creates a new file (O_EXCL, permission 0600, never through a link) in the folder under a name
// made from the pattern; answers the open file and its name.
sysResult<std::pair<fileHandle, std::string>> createExclusive(const fileHandle& folder, std::string_view pattern);

// Reads a regular file in the folder (non-blocking open, no final link) of at most maxSize bytes.
sysResult<std::string> readFileAt(const fileHandle& folder, const std::string& name, std::uint64_t maxSize);

// A temporary file in a folder that becomes a final name by commit. Its temporary name is
// removed when the guard goes, on every path, success included.
class tempFile {
 public:
  static sysResult<tempFile> create(const fileHandle& folder, std::string_view pattern);
  tempFile(tempFile&&) noexcept = default;
  tempFile& operator=(tempFile&&) = delete;
  ~tempFile();

  const std::string& name() const { return name_; }
  int folder() const { return folder_.get(); }
  int write(std::string_view bytes);
  int sync();
  int close();
  // Gives the written file its final name in the same folder, never replacing one: a hard link,
  // or a rename that refuses an existing name where the file system has no hard links.
  int commit(const std::string& finalName);

 private:
  tempFile(fileHandle folder, fileHandle file, std::string name)
      : folder_(std::move(folder)), file_(std::move(file)), name_(std::move(name)) {}
  fileHandle folder_;  // our own duplicate, so the guard never outlives its folder
  fileHandle file_;
  std::string name_;
  bool renamed_ = false;
};

// Test seam: permission and disk failures cannot be provoked where the tests run as root, nor other
// writers raced at a chosen moment. The hook runs before each step; a non-zero answer is taken as
// that step's errno. The first six are this file's own steps; the rest are the single-file save's,
// where `name` is a path. At `verified` (after the staged file is checked, before the last change
// check) and `committed` (right after the commit) the answer is ignored: those are only moments for
// a test to act.
enum class fileStep {
  makeFolder, create, write, sync, close, link,
  stageMode, backupSync, backupReadBack, keepMode, verified, commit, committed
};
using faultHook = std::function<int(fileStep step, const std::string& name)>;
// Answers the hook it replaces.
faultHook setFaultHook(faultHook hook);
// Runs the hook, if any, for one step; 0 without a hook.
int injected(fileStep step, const std::string& name);

}  // namespace dicomcore
