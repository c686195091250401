// The downloaded package: written to a private file while its SHA-256 is computed, kept only when
// size and digest match the signed manifest, and installed only into a self-contained per-user
// install whose `current` link the running program can switch atomically.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/update/update_manifest.h"
#include "platform/update/update_tar.h"
#include "selvane_base/file_descriptor.h"
#include "workspace/engine_types.h"

struct evp_md_ctx_st;

namespace selvane::update {

// Opens a folder only this user may enter, creating it (and missing parents) with mode 0700: it
// must be a real folder, not a link, owned by this user with mode 0700. Answers it open.
Result<base::fileDescriptor> openPrivateFolder(const std::string& path);

// Removes this user's regular files in the folder open as folderFd whose names ours accepts;
// links, folders and other users' files stay.
void removeOwnFiles(int folderFd, const std::function<bool(std::string_view)>& ours);

// The name a downloaded package of this version is kept under.
std::string packageFileName(const std::string& version);

// An exclusive lock (flock) on a folder, on a description of its own, held while the object lives:
// two writers in one process exclude each other as two processes do.
class folderLock {
 public:
  // Locks the folder open as folderFd; without wait, answers false at once when it is held.
  bool take(int folderFd, bool wait);
  void release();
  bool held() const { return static_cast<bool>(fd_); }

 private:
  base::fileDescriptor fd_;
};

// Streams a download into a file of this writer's own (unnamed until finished, or a random name
// where the file system cannot make unnamed files), inside a private folder (see
// openPrivateFolder) that it keeps locked from open() until it is discarded or destroyed, so that
// a second instance neither writes beside it nor installs what it is writing. Once locked it
// removes the earlier packages and partial files a killed download or install left (the names
// packageFileName gives and their temporaries). finish() hashes the written file again through its
// own descriptor and names it "<dir>/<name>" only when size and digest match and nothing has that
// name; no failure ever removes or replaces a file this writer did not create.
class packageWriter {
 public:
  packageWriter() = default;
  packageWriter(const packageWriter&) = delete;
  packageWriter& operator=(const packageWriter&) = delete;
  ~packageWriter();  // discards an unfinished file and releases the folder

  Result<void> open(const std::string& dir, const std::string& name, std::uint64_t expectedSize);
  bool write(const char* data, std::size_t size);  // false past the expected size or on a write error
  // Checks size and digest; answers the kept file's path. The folder stays locked.
  Result<std::string> finish(const sha256Digest& expected);
  void discard();

 private:
  base::fileDescriptor dirFd_, fd_;
  folderLock lock_;
  std::string dir_, name_;
  std::string tempName_;  // the fallback's random name, while it is ours to remove
  std::uint64_t expectedSize_ = 0, written_ = 0;
  evp_md_ctx_st* hash_ = nullptr;
};

// SHA-256 of a whole regular file, read without following a final link.
Result<sha256Digest> digestFile(const std::string& path);

// The per-user install the running program belongs to, when it is self-contained:
//   <root>/versions/<folder>/bin/selvane  the running executable
//   <root>/current -> versions/<folder>   the link the launcher starts
// and root belongs to this user and is writable by no one else. `current` may lead to a folder an
// install made since this program started (another instance's update): the install is still this
// program's, but installPackage then refuses to switch it.
struct selfContainedInstall {
  std::string root;
  std::string folder;  // the running version's folder under versions/
  // The folder `current` must still lead to when an install switches it: the running one, or the
  // one this program installed itself since it started.
  std::string current;
};
std::optional<selfContainedInstall> findSelfContainedInstall(const std::string& executablePath);

// Opens the lock file name in the folder open as folderFd, making it (mode 0600) when missing: it
// must be this user's own regular file with one link and mode 0600, never a link, so that no other
// user can open it, and so take its lock. The error names the file.
Result<base::fileDescriptor> openOwnLockFile(int folderFd, const std::string& folderPath, const char* name);

// The in-use mark of the running version's folder, held while the object lives.
class runningFolderHold {
 public:
  explicit operator bool() const { return static_cast<bool>(mark_); }

 private:
  base::fileDescriptor mark_;    // a shared lock on the folder's own .in-use file
  base::fileDescriptor folder_;  // a shared lock on the folder, where releases before the file look
  friend runningFolderHold holdRunningFolder(const std::string& executablePath);
};

// Marks the folder of a program run from <root>/versions/<folder>/bin/selvane as in use while the
// answer is kept, so that another instance's install never prunes it; whatever `current` leads to.
// Empty for any other executable, or while an install removes the folder.
runningFolderHold holdRunningFolder(const std::string& executablePath);

// Installs a downloaded package: it must be this user's own regular file with one link and no
// group or other write bit, in a private download folder, and its manifest must not have expired.
// With the install lock held for the whole install (versions/.install-lock, this user's own; and
// versions/ itself when free, as earlier releases locked it), leftovers of an earlier one are removed and
// `current` must still lead to install.current (else another instance has installed an update
// meanwhile, and nothing is changed), to no version newer than the manifest's; then one
// pass over the package's bytes both hashes them and unpacks them into a staging folder under
// versions/, which is switched in (and then `current`, with one rename) only when size and digest
// match the signed manifest and it holds bin/selvane and lib/selvane/libj2kbridge.so. Afterwards,
// of the "<version>-<8 hex>" folders installs make, those that `current` leads to, that this
// program runs from, or that another instance runs from (holdRunningFolder, or a process of this
// user whose executable lies inside) are kept; other folders are left alone. Answers the new folder.
Result<std::string> installPackage(const selfContainedInstall& install, const std::string& packagePath,
                                   const releaseManifest& manifest);

// Removes what an interrupted install leaves (versions/.staging-<version>-<8 hex> and the switch's
// .current-<8 hex> links, no other name), unless another instance is installing and holds the
// install lock; the staging folders stay while versions/ itself is locked (an earlier release
// unpacking). Answers whether it ran.
bool removeInstallLeftovers(const selfContainedInstall& install);

}  // namespace selvane::update
