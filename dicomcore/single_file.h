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

namespace dicomcore {

// The resolved path of the opened file and the status of the path as given (final link not followed).
struct singleFileOrigin {
  std::string path;
  struct stat status {};
};

Result<singleFileOrigin> singleFileSource(const std::string& path);
SingleFileEditSnapshot singleFileSnapshot(const std::string& path, const document& doc, std::string_view bytes);
// Nothing when the path still names the same file (device and inode) with exactly that content.
std::optional<Error> singleFileUnchanged(const std::string& path, const struct stat& earlier, const std::string& hash);
Result<std::string> singleFileDestination(const std::string& source, const SingleFileSaveRequest& request);

// A file written by singleFileStage. Its name is removed when the guard goes unless it was kept.
class stagedFile {
 public:
  stagedFile(fileHandle folder, std::string folderPath, std::string name)
      : folder_(std::move(folder)), folderPath_(std::move(folderPath)), name_(std::move(name)) {}
  stagedFile(stagedFile&&) noexcept = default;
  stagedFile& operator=(stagedFile&&) = delete;
  ~stagedFile();

  const std::string& name() const { return name_; }
  std::string path() const { return joinPath(folderPath_, name_); }
  int folder() const { return folder_.get(); }
  // The name still leads to the very file that was written, not to a link or a replacement.
  bool unchanged() const;
  // Sets the permission bits of that same file; 0 or the errno.
  int setMode(mode_t mode) const;
  void keep() { kept_ = true; }

 private:
  friend Result<stagedFile> singleFileStage(const fileHandle&, const std::string&, std::string_view, std::string_view,
                                            mode_t);
  fileHandle folder_;  // our own duplicate, so the guard never outlives its folder
  std::string folderPath_;
  std::string name_;
  struct stat written_ {};
  bool kept_ = false;
};

// A new file made exclusively from the pattern in the folder, holding exactly the bytes, flushed
// and closed; removed again on every failure.
Result<stagedFile> singleFileStage(const fileHandle& folder, const std::string& folderPath, std::string_view pattern,
                                   std::string_view bytes, mode_t mode);

// Held for the whole of every save; independent of the engine object's lock.
extern std::mutex singleFileSaveMutex;

// Test seam for the steps the file-system seam cannot reach, and for other writers racing a save.
// The hook runs before each step; a non-zero answer fails the step. At `verified` (after the staged
// file is checked, before the last change check) and `committed` (right after the commit) the
// answer is ignored: those are only moments for a test to act.
enum class singleFileStep { stageMode, backupSync, backupReadBack, keepMode, verified, commit, committed };
using singleFileHook = std::function<int(singleFileStep step, const std::string& path)>;
// Answers the hook it replaces.
singleFileHook setSingleFileHook(singleFileHook hook);

}  // namespace dicomcore
