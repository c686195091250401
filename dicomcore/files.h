// File-system primitives for commits that must never lose or replace a file: clean absolute paths,
// folders reached and made through handles without following links, temporary files that are
// unnamed where the kernel allows it (else exclusive and removed on every way out), checked
// write/fsync/close, whole-file reads into reused buffers, and a commit that never replaces.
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

// The absolute form (relative paths are taken from the working folder) without ".", "..",
// repeated or trailing slashes; purely lexical. Refuses unusable paths.
sysResult<std::string> cleanAbsolute(std::string_view path);

// A pattern's "*" replaced by a random decimal number.
std::string patternName(std::string_view pattern);

// The shared helpers under the engine's own names.
using selvane::base::absolutePath;
using selvane::base::baseName;
using selvane::base::cleanPath;
using selvane::base::createNewAt;
using selvane::base::createUnnamedAt;
using selvane::base::fileDescriptor;
using selvane::base::joinPath;
using selvane::base::openDirectoryAt;
using selvane::base::openForReading;
using selvane::base::openForReadingAt;
using selvane::base::parentFolder;
using selvane::base::relativeTo;
using selvane::base::symlinks;
using selvane::base::usablePath;

// Opens a folder by walking its clean absolute path from "/" one component at a time without
// following any link, so that a folder swapped for a link is refused instead of followed.
sysResult<fileDescriptor> openFolder(const std::string& path);
// The same walk, making each missing folder with permission 0700 one by one. `made` receives the
// folders created, outermost first.
sysResult<fileDescriptor> makeFolders(const std::string& path, std::vector<std::string>* made = nullptr);
// fsync of a folder reached by the same walk, or of an open folder; `path` also tells the test
// seam which folder it is.
int syncFolder(const std::string& path);
int syncFolder(const fileDescriptor& folder, const std::string& path);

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

// Gone, moved away or no longer a file: the answers of an open that mean the source changed.
inline bool goneOrReplaced(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

// The names of the engine's own temporary files (".selvane-<n>.partial", ".selvane-edit-<n>.partial",
// ".selvane-report-<n>.partial", ".selvane-backup-<n>.partial"): a crash can leave them behind, and
// no scan may take one for a source.
bool engineTemporary(std::string_view name);

// The visible name ("selvane-displaced-<n>.dcm") that an in-place commit gives its new file right
// before the exchange, beside the file it replaces: after the exchange it holds the file that came
// out. What comes out under it is never removed by a clean-up; only while one of our temporaries
// names the same file does it still hold our own new file.
constexpr std::string_view displacedPattern = "selvane-displaced-*.dcm";
bool displacedName(std::string_view name);

// How long an unlocked temporary must have been left untouched before it is taken for stale.
constexpr int staleTemporaryMinutes = 15;

// Removes what a killed or failed writer of this engine left in the folder: regular files of the
// effective user, untouched for staleTemporaryMinutes and not locked by a living writer (every
// temporary is locked by its writer for as long as it lives), and only
// - a temporary's name with no second link, or whose every other link is in this folder under a
//   committed name (not one of ours that starts ".selvane-", nor a displaced name), where the
//   data lives on;
// - a displaced name whose file one of our temporaries in the folder names too: the new file of
//   a commit killed before its exchange.
// Answers how many names went.
int removeStaleTemporaries(const fileDescriptor& folder);

// What an in-place replace came to.
struct replaceOutcome {
  enum class kind {
    replaced,  // the name holds the written file; the one that came out is no longer named
    refused,   // the name held another file: nothing replaced
    failed,    // a step failed (err): nothing replaced
    stranded,  // the name holds the written file, but what came out could not be put back (err):
               // it stays under `displaced`, a name in the folder
  };
  kind outcome = kind::failed;
  int err = 0;
  std::string displaced;
};

// A new file that gets its final name only once it is complete. It is written as an unnamed file
// in the folder (O_TMPFILE), so that a crash leaves nothing behind; where the file system or the
// kernel refuses that, as a hidden file named from the pattern, removed when the guard goes on
// every path, success included. Write, sync and close, read back, then commit. Its writer holds
// an exclusive lock on it for the guard's life, so that no cleaner takes a live one for stale.
class tempFile {
 public:
  static sysResult<tempFile> create(const fileDescriptor& folder, std::string_view pattern);
  tempFile(tempFile&&) noexcept = default;
  tempFile& operator=(tempFile&&) = delete;
  ~tempFile();

  // The temporary name; for an unnamed file the name it would have had, which only the test seam sees.
  const std::string& name() const { return name_; }
  bool unnamed() const { return unnamed_; }
  int setMode(mode_t mode);
  // The open file, for what is set on it through its descriptor; open for the guard's life.
  int descriptor() const { return held_.get(); }
  int write(std::string_view bytes);
  int sync();
  int close();
  // The closed file read back whole into the buffer, as readWhole.
  int readBack(std::uint64_t maxSize, std::string& buffer);
  // Gives the written file its final name in the same folder, never replacing one: a hard link,
  // or for a named temporary a rename that refuses an existing name where the file system has no
  // hard links.
  int commit(const std::string& finalName);
  // Puts the written file in place of the one under the name in the same folder, atomically, only
  // while the name still holds the file that was checked (`checked`: its device, inode, size,
  // change and modification times). The written file is given a displaced name (displacedPattern)
  // beside its temporary one, the displaced name and the name are exchanged and what came out is
  // checked; another file that came out is put back. Where the file system cannot exchange, the
  // name is checked once more right before a rename. An unnamed file is first linked to a hidden
  // name of its pattern.
  replaceOutcome replace(const std::string& finalName, const struct stat& checked);

 private:
  tempFile(fileDescriptor folder, fileDescriptor file, fileDescriptor held, std::string name, std::string pattern,
           bool unnamed)
      : folder_(std::move(folder)),
        file_(std::move(file)),
        held_(std::move(held)),
        name_(std::move(name)),
        pattern_(std::move(pattern)),
        unnamed_(unnamed) {}
  // A named temporary's name still leads to the very file written, not to a replacement.
  bool nameIsOurs() const;
  // Removes the name only while it leads to that very file.
  void unlinkIfSame(const std::string& name, const struct stat& file) const;
  fileDescriptor folder_;  // our own duplicate, so the guard never outlives its folder
  fileDescriptor file_;    // the written handle, closed by close()
  fileDescriptor held_;    // the same open file, kept to the end: it holds the lock and reads back
  std::string name_;
  std::string pattern_;
  bool unnamed_ = false;
  bool renamed_ = false;
};

// Test seam: permission and disk failures cannot be provoked where the tests run as root, nor other
// writers raced at a chosen moment. The hook runs before each step; a non-zero answer is taken as
// that step's errno. `unnamed` is the O_TMPFILE open: an answer there makes the file a named
// temporary, or fails it. At `exchange` (the in-place commit's exchange, after the last check of the
// name) an answer is taken as the exchange's errno, which for EINVAL means a file system that cannot
// exchange; `exchanged` is the look at what came out of it and `swapBack` the exchange that puts
// another file back. `status` is a stat of the file or folder during a save's checks. The first
// seven, the exchange's three and the last three are this file's own steps (`status` is also the
// save's); the others are the single-file save's, where `name` is a path. At `verified` (after the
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
};
using faultHook = std::function<int(fileStep step, const std::string& name)>;
// Answers the hook it replaces.
faultHook setFaultHook(faultHook hook);
// Runs the hook, if any, for one step; 0 without a hook.
int injected(fileStep step, const std::string& name);

}  // namespace dicomcore
