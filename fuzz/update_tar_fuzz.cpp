// The update package's tar unpacker on raw archives: whatever it is given, and whether it
// succeeds or not, only folders (0755) and regular files (0644 or 0755: no set-id bit, nothing
// writable by others) come out, and nothing lands outside the target folder.
#include <stdlib.h>  // mkdtemp
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/update/update_tar.h"
#include "selvane_base/file_descriptor.h"

namespace {

namespace fs = std::filesystem;

// In memory where the system offers it: tens of thousands of folders are made and removed. Made
// and removed for every input, so that a run leaves nothing behind.
fs::path makeWorkFolder() {
  const fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string name = (base / "selvane-tar-fuzz-XXXXXX").string();
  if (!::mkdtemp(name.data())) __builtin_trap();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path work = makeWorkFolder();
  const fs::path into = work / "into";
  if (::mkdir(into.c_str(), 0700) != 0) __builtin_trap();
  const selvane::base::fileDescriptor folder = selvane::base::openDirectory(into, selvane::base::symlinks::refuse);
  std::size_t at = 0;
  (void)selvane::update::extractTar(
      [&](char* out, std::size_t want) -> ssize_t {
        const std::size_t n = std::min(want, size - at);
        std::memcpy(out, data + at, n);
        at += n;
        return static_cast<ssize_t>(n);
      },
      folder.get());

  for (const auto& entry : fs::recursive_directory_iterator(into)) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) __builtin_trap();
    const unsigned mode = info.st_mode & 07777;
    if (S_ISDIR(info.st_mode) ? mode != 0755 : !S_ISREG(info.st_mode) || (mode != 0644 && mode != 0755))
      __builtin_trap();
  }
  for (const auto& entry : fs::directory_iterator(work)) {
    if (entry.path() != into) __builtin_trap();
  }
  fs::remove_all(work);
  return 0;
}
