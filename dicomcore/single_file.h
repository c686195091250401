// Single-file editing: opening one file for the editor with proof that it did not change, the check
// of a typed value, and the verified save as a new copy or in place behind a verified backup.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dicomcore/dicomcore.h"
#include "document.h"
#include "files.h"
#include "in_place_exchange.h"
#include "temp_file.h"

namespace dicomcore {

// The resolved path of the opened file and the status of the path as given (final link not followed).
struct singleFileOrigin {
  std::string path;
  struct stat status {};
};

Result<singleFileOrigin> singleFileSource(const std::string& path);
SingleFileEditSnapshot singleFileSnapshot(const std::string& path, const document& doc, std::string_view bytes);
// Nothing when the path still names the same file (device and inode) with exactly that content.
// With an open handle of the file the content is read through it.
std::optional<Error> singleFileUnchanged(const std::string& path, const struct stat& earlier, const std::string& hash,
                                         const fileDescriptor* opened = nullptr);
Result<std::string> singleFileDestination(const std::string& source, const SingleFileSaveRequest& request);

// The edited bytes written by singleFileStage: complete, flushed and closed, with no name in the
// folder where the kernel allows it. It is gone when the guard goes unless linked or put in place.
class stagedFile {
 public:
  stagedFile(tempFile temp, std::string folderPath) : temp_(std::move(temp)), folderPath_(std::move(folderPath)) {}
  stagedFile(stagedFile&&) noexcept = default;
  stagedFile& operator=(stagedFile&&) = delete;

  // The staged file's path; for an unnamed file the name it would have had.
  std::string path() const { return joinPath(folderPath_, temp_.name()); }
  // The very file written, read back whole into the buffer; 0 or the errno.
  int readBack(std::string& buffer);
  // The open file, for what is set on it through its descriptor.
  int descriptor() const { return temp_.descriptor(); }
  // A new name in its folder for it, never replacing one; 0 or the errno.
  int link(const std::string& name) { return temp_.commit(name); }
  // It takes the place of the file under the name in its folder, atomically, only while the name
  // holds the checked file; what comes out is kept in `aside` (replaceInPlace).
  replaceOutcome replace(const std::string& name, const struct stat& checked, const fileDescriptor& aside) {
    return replaceInPlace(temp_, name, checked, aside);
  }

 private:
  tempFile temp_;
  std::string folderPath_;
};

// A new file from the pattern in the folder, holding exactly the bytes with the permission,
// flushed and closed; removed again on every failure.
Result<stagedFile> singleFileStage(const fileDescriptor& folder, const std::string& folderPath,
                                   std::string_view pattern, std::string_view bytes, mode_t mode);

// Held for the whole of every save; independent of the engine object's lock.
extern std::mutex singleFileSaveMutex;

}  // namespace dicomcore
