#include "jpeg2000_loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "failure.h"
#include "files.h"

namespace dicomcore {

namespace fs = std::filesystem;

std::string jpeg2000LibraryLocation(const std::string& executablePath, const std::string& buildCopyPath) {
  if (executablePath.empty()) return {};
  const fs::path folder = fs::path(executablePath).parent_path();
  if (folder.filename() == "bin") {
    std::error_code ec;
    const fs::path lib = folder / ".." / "lib" / "selvane";
    if (fs::is_directory(lib, ec)) return (lib / "libj2kbridge.so").lexically_normal().string();
  }
  if (buildCopyPath.empty()) return {};
  struct stat st {};
  if (::stat(buildCopyPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return buildCopyPath;
  return {};
}

std::string jpeg2000LibraryPath() {
  std::string executable;
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n > 0 && static_cast<std::size_t>(n) < buffer.size())
    executable.assign(buffer.data(), static_cast<std::size_t>(n));
  return jpeg2000LibraryLocation(executable, jpeg2000BuildCopy());
}

bool trustedLibraryFile(unsigned mode, unsigned owner, unsigned user) {
  return S_ISREG(mode) && (owner == user || owner == 0) && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

Result<jpeg2000Library> loadJPEG2000Library(const std::string& path) {
  const auto unloadable = [] { return fail(jpeg2000UnloadableMessage); };
  if (!usablePath(path)) return unloadable();
  // Non-blocking, so that a FIFO in its place cannot hang the open; the status check refuses it.
  fileDescriptor file = openForReading(path, symlinks::refuse);
  if (!file) return unloadable();
  const int fd = file.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !trustedLibraryFile(st.st_mode, st.st_uid, ::geteuid())) {
    return unloadable();
  }
  // Through the descriptor, the loader maps the very file that was checked, whatever happens to
  // the path meanwhile.
  const std::string checked = "/proc/self/fd/" + std::to_string(fd);
  void* handle = ::dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return unloadable();
  // The descriptor stays open from here on: the dynamic loader knows the library by that name
  // (even after a close that does not unmap it), and a later open given the same number would be
  // answered with this library instead of the file it checked.
  file.release();
  void* symbol = ::dlsym(handle, "dcm_jpeg2000_decode");
  if (symbol == nullptr) {
    ::dlclose(handle);
    return fail(jpeg2000MismatchMessage);
  }
  return jpeg2000Library{reinterpret_cast<jpeg2000NativeCall>(symbol), handle};
}

Result<jpeg2000NativeCall> jpeg2000Loader::decoder() {
  std::call_once(jpeg2000Once_, [this] {
    try {
      const std::string path = locate_();
      if (path.empty()) {
        jpeg2000LoadError_ = Error{jpeg2000MissingMessage};
        return;
      }
      auto library = loadJPEG2000Library(path);
      if (library) {
        jpeg2000Decoder_ = library->call;
      } else {
        jpeg2000LoadError_ = library.error();
      }
    } catch (...) {
      // An attempt that could not even look is the same as finding nothing.
      jpeg2000LoadError_ = Error{jpeg2000MissingMessage};
    }
  });
  if (jpeg2000LoadError_) return std::unexpected(*jpeg2000LoadError_);
  return jpeg2000Decoder_;
}

jpeg2000Loader& processJPEG2000Loader() {
  static jpeg2000Loader loader(jpeg2000LibraryPath);  // never destroyed before the library is unused
  return loader;
}

}  // namespace dicomcore
