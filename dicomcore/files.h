// The file steps every commit of the engine is made of: random names from a pattern, exclusive
// creation, checked write/fsync/close, whole-file reads into reused buffers and hashes, each answering
// the errno of the call that failed; and the test seam that can fail any of them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "selvane_base/file_descriptor.h"
#include "selvane_base/paths.h"

namespace dicomcore {

// Failures carry the errno value of the call that failed.
template <class T>
using sysResult = std::expected<T, int>;

// A pattern's "*" replaced by a random decimal number.
std::string patternName(std::string_view pattern);

// The shared helpers under the engine's own names.
using selvane::base::absolutePath;
using selvane::base::baseName;
using selvane::base::cleanPath;
using selvane::base::createNewAt;
using selvane::base::createUnnamedAt;
using selvane::base::duplicateDescriptor;
using selvane::base::fileDescriptor;
using selvane::base::joinPath;
using selvane::base::openDirectoryAt;
using selvane::base::openForReading;
using selvane::base::openForReadingAt;
using selvane::base::parentFolder;
using selvane::base::relativeTo;
using selvane::base::symlinks;
using selvane::base::usablePath;

// Checked steps on an open file; `name` only tells the test seam which file it is.
int writeAll(int fd, std::string_view bytes, const std::string& name);
int syncFile(int fd, const std::string& name);
int closeFile(fileDescriptor& file, const std::string& name);

// Creates a new file (O_EXCL, permission 0600, never through a link, open for reading and
// writing) in the folder under a name made from the pattern; answers the open file and its name.
sysResult<std::pair<fileDescriptor, std::string>> createExclusive(const fileDescriptor& folder,
                                                                  std::string_view pattern);

// Reads the whole of an open regular file of at most maxSize bytes into `buffer`, keeping the
// buffer's memory for the next file: one read call sized from fstat, more only where it came back
// short. EINVAL: not a regular file; EFBIG: over the limit; ESTALE: the size changed while it was
// read; any other errno is the system's own answer to the read. `name` only tells the test seam.
int readWhole(int fd, std::uint64_t maxSize, std::string& buffer, const std::string& name = std::string());
// The same for a file in the folder (non-blocking open, no final link).
int readFileAt(const fileDescriptor& folder, const std::string& name, std::uint64_t maxSize, std::string& buffer);
sysResult<std::string> readFileAt(const fileDescriptor& folder, const std::string& name, std::uint64_t maxSize);

// SHA-256 of an open file from its first byte to its end, as hashBytes writes it; a failing read
// answers its errno. `name` only tells the test seam.
sysResult<std::string> hashWhole(int fd, const std::string& name);

inline bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The status of an open file, and of a name in a folder without following a final link, through the
// seam's `look`: 0 or the errno. `name` only tells the seam which it is.
int lookAtFile(int fd, const std::string& name, struct stat& st);
int lookAtName(int folder, const std::string& name, struct stat& st);

// Gone, moved away or no longer a file: the answers of an open that mean the source changed.
inline bool goneOrReplaced(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

// Test seam: permission and disk failures cannot be provoked where the tests run as root, nor other
// writers raced at a chosen moment. The hook runs before each step; a non-zero answer is taken as
// that step's errno. `unnamed` is the O_TMPFILE open: an answer there makes the file a named
// temporary, or fails it. At `exchange` (the in-place commit's exchange, after the last check of the
// name) an answer is taken as the exchange's errno, which for EINVAL means a file system that cannot
// exchange; `exchanged` is the look at what came out of it and `swapBack` the exchange that puts
// another file back. `status` is a stat of the file or folder during a save's checks, `look` an
// fstat or fstatat of a file or a name the commit holds (lookAtFile, lookAtName), `unlink` the
// removal of a name the in-place commit gave. The first seven, the exchange's three and the last
// five are the commit modules' own steps (`status` and `look` are also the save's); the others are
// the single-file save's, where `name` is a path. At `verified` (after the
// staged file is checked, before the last change check) and `committed` (right after the commit)
// the answer is ignored: those are only moments for a test to act.
enum class fileStep {
  makeFolder,
  create,
  write,
  sync,
  close,
  link,
  unnamed,
  stageMode,
  backupSync,
  backupReadBack,
  keepOwner,
  keepMode,
  attributeList,   // the list of the original's extended attributes
  attributeRead,   // one of them; `name` is the attribute's name
  attributeWrite,  // one onto the new file, or its inherited ACL removed; `name` is the attribute's
  verified,
  commit,
  committed,
  exchange,    // `name` is the name replaced
  exchanged,   // `name` is the name replaced
  swapBack,    // `name` is the name replaced
  read,        // a read of a source or a written file; `name` is its path or name
  folderSync,  // the fsync of a folder after a commit; `name` is its path
  status,      // `name` is the path, or the name in its folder
  look,        // `name` is the path, or the name in its folder
  unlink,      // `name` is the name removed
};
using faultHook = std::function<int(fileStep step, const std::string& name)>;
// Answers the hook it replaces.
faultHook setFaultHook(faultHook hook);
// Runs the hook, if any, for one step; 0 without a hook.
int injected(fileStep step, const std::string& name);

}  // namespace dicomcore
