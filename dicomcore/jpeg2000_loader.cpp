#include "jpeg2000_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace dicomcore {

namespace fs = std::filesystem;

std::string jpeg2000LibraryLocation(const std::string& executablePath, const std::string& workingDirectory) {
  if (executablePath.empty()) return {};
  const fs::path folder = fs::path(executablePath).parent_path();
  if (folder.filename() == "bin") {
    std::error_code ec;
    const fs::path lib = folder / ".." / "lib" / "selvane";
    if (fs::is_directory(lib, ec)) return (lib / "libj2kbridge.so").lexically_normal().string();
  }
  if (workingDirectory.empty()) return {};
  fs::path dir = fs::path(workingDirectory).lexically_normal();
  for (int i = 0; i < 4; ++i) {
    const fs::path candidate = dir / "resources" / "linux-amd64" / "libj2kbridge.so";
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate.string();
    fs::path parent = dir.parent_path();
    if (parent == dir || dir == dir.root_path()) break;
    dir = std::move(parent);
  }
  return {};
}

std::string jpeg2000LibraryPath() {
  std::string executable;
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n > 0 && static_cast<std::size_t>(n) < buffer.size())
    executable.assign(buffer.data(), static_cast<std::size_t>(n));
  std::string working;
  if (::getcwd(buffer.data(), buffer.size()) != nullptr) working = buffer.data();
  return jpeg2000LibraryLocation(executable, working);
}

Result<jpeg2000Library> loadJPEG2000Library(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(Error{jpeg2000UnloadableMessage});
  void* symbol = ::dlsym(handle, "dcm_jpeg2000_decode");
  if (symbol == nullptr) {
    ::dlclose(handle);
    return std::unexpected(Error{jpeg2000MismatchMessage});
  }
  return jpeg2000Library{reinterpret_cast<jpeg2000NativeCall>(symbol), handle};
}

Result<jpeg2000NativeCall> jpeg2000Loader::decoder() {
  std::call_once(jpeg2000Once, [this] {
    try {
      const std::string path = locate_();
      if (path.empty()) {
        jpeg2000LoadError = Error{jpeg2000MissingMessage};
        return;
      }
      auto library = loadJPEG2000Library(path);
      if (library) {
        jpeg2000Decoder = library->call;
      } else {
        jpeg2000LoadError = library.error();
      }
    } catch (...) {
      // An attempt that could not even look is the same as finding nothing.
      jpeg2000LoadError = Error{jpeg2000MissingMessage};
    }
  });
  if (jpeg2000LoadError) return std::unexpected(*jpeg2000LoadError);
  return jpeg2000Decoder;
}

jpeg2000Loader& processJPEG2000Loader() {
  static jpeg2000Loader loader(jpeg2000LibraryPath);  // never destroyed before the library is unused
  return loader;
}

}  // namespace dicomcore
