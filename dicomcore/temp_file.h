// A new file that no one sees before it is complete: unnamed where the kernel allows it, else an
// exclusive hidden name removed on every way out; written, synced, closed and read back, then given
// its final name by a commit that never replaces one. Its writer's lock tells a living one from a
// killed one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "files.h"

namespace dicomcore {

struct replaceOutcome;

// The path through which an open file can be linked to a name (linkat with AT_SYMLINK_FOLLOW).
std::string procPath(int fd);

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
  // The closed file read back whole into the buffer, as readWhole; ESTALE where a named temporary's
  // name no longer leads to it.
  int readBack(std::uint64_t maxSize, std::string& buffer);
  // Gives the written file its final name in the same folder, never replacing one: a hard link,
  // or for a named temporary a rename that refuses an existing name where the file system has no
  // hard links.
  int commit(const std::string& finalName);
  // The in-place exchange (in_place_exchange.h) uses its handles and names.
  friend replaceOutcome replaceInPlace(tempFile& temp, const std::string& finalName, const struct stat& checked,
                                       const fileDescriptor& aside);

 private:
  tempFile(fileDescriptor folder, fileDescriptor file, fileDescriptor held, std::string name, std::string pattern,
           bool unnamed)
      : folder_(std::move(folder)),
        file_(std::move(file)),
        held_(std::move(held)),
        name_(std::move(name)),
        pattern_(std::move(pattern)),
        unnamed_(unnamed) {}
  // A named temporary's name still leads to the very file written: 0; ESTALE where it leads to
  // another or none, else the errno of the failing look.
  int nameIsOurs() const;
  fileDescriptor folder_;  // our own duplicate, so the guard never outlives its folder
  fileDescriptor file_;    // the written handle, closed by close()
  fileDescriptor held_;    // the same open file, kept to the end: it holds the lock and reads back
  std::string name_;
  std::string pattern_;
  bool unnamed_ = false;
  bool renamed_ = false;
};

}  // namespace dicomcore
