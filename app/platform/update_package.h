// The downloaded package: written to a private file while its SHA-256 is computed, kept only when
// size and digest match the signed manifest, and installed only into a self-contained per-user
// install whose `current` link the running program can switch atomically.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/update_manifest.h"

struct evp_md_ctx_st;

namespace selvane::update {

// Streams a download into "<dir>/<name>.part" (0600, created anew); finish() renames it to
// "<dir>/<name>" only when the bytes match, and every failure removes the partial file.
class PackageWriter {
 public:
  PackageWriter() = default;
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;
  ~PackageWriter();  // discards an unfinished file

  std::expected<void, std::string> open(const std::string& dir, const std::string& name, std::uint64_t expectedSize);
  bool write(const char* data, std::size_t size);  // false past the expected size or on a write error
  // Checks size and digest; answers the kept file's path.
  std::expected<std::string, std::string> finish(const Digest& expected);
  void discard();

 private:
  int fd_ = -1;
  std::string partPath_, finalPath_;
  std::uint64_t expectedSize_ = 0, written_ = 0;
  evp_md_ctx_st* hash_ = nullptr;
};

// SHA-256 of a whole regular file, read without following a final link.
std::expected<Digest, std::string> digestFile(const std::string& path);

// The per-user install the running program belongs to, when it is self-contained:
//   <root>/versions/<folder>/bin/selvane  the running executable
//   <root>/current -> versions/<folder>   the link the launcher starts
// and root belongs to this user and is writable by no one else.
struct SelfContainedInstall {
  std::string root;
  std::string folder;  // the running version's folder under versions/
};
std::optional<SelfContainedInstall> findSelfContainedInstall(const std::string& executablePath);

// Unpacks a tar package (regular files and folders only, relative names without "..") into a new
// folder under versions/ and then switches `current` to it with one rename. The package is hashed
// again before it is read, so a file changed after the download is refused. Answers the folder.
std::expected<std::string, std::string> installPackage(const SelfContainedInstall& install,
                                                       const std::string& packagePath, const Manifest& manifest);

// Unpacks a tar file into an empty folder; exposed for the tests of the format's limits.
std::expected<void, std::string> extractTar(int fd, const std::string& into);

}  // namespace selvane::update
