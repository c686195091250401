// Finding and binding the JPEG 2000 decoder library: where it lies, as a pure function of the
// executable's path and the build's own copy, the checks before it is loaded, and the single
// loading attempt of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "dicomcore/dicomcore.h"

namespace dicomcore {

// The exported entry point of libj2kbridge.
using jpeg2000NativeCall = std::int32_t (*)(const std::uint8_t* codestream, std::size_t codestreamLength,
                                            std::uint8_t* output, std::size_t outputLength, std::uint32_t rows,
                                            std::uint32_t columns, std::uint32_t bitsAllocated,
                                            std::uint32_t bitsStored, std::uint32_t highBit,
                                            std::uint32_t pixelRepresentation);

constexpr const char* jpeg2000MissingMessage = "JPEG 2000 解码资源缺失，请重新安装完整的 Selvane";
constexpr const char* jpeg2000UnloadableMessage = "JPEG 2000 解码器无法加载，请重新安装完整的 Selvane";
constexpr const char* jpeg2000MismatchMessage = "JPEG 2000 解码器版本不匹配，请重新安装完整的 Selvane";

// Installed layout: an executable in "bin" beside "lib/selvane" takes lib/selvane/libj2kbridge.so
// untested. Any other executable takes the copy its own build made, at a path fixed when the engine
// was built, when that is a regular file. The working directory plays no part: whoever can write a
// folder above it would choose the code this process runs. Empty when the executable's path is
// unknown, or when it is not installed and there is no such copy.
std::string jpeg2000LibraryLocation(const std::string& executablePath, const std::string& buildCopy);

// The path of the copy this build made, for programs run from the build tree; empty in the
// installed program, which links a definition of its own in place of the engine's.
std::string jpeg2000BuildCopy();

// The location for this process, from /proc/self/exe and jpeg2000BuildCopy.
std::string jpeg2000LibraryPath();

// Whether a file may be loaded as code: a regular file owned by the user or by root that neither
// its group nor others can write.
bool trustedLibraryFile(unsigned mode, unsigned owner, unsigned user);

struct jpeg2000Library {
  jpeg2000NativeCall call = nullptr;
  void* handle = nullptr;  // kept open for the life of the process
};
// Opens the file itself, never through a symbolic link, checks it as above, and loads what was
// checked through its descriptor, with immediate binding and local symbols; closes the library
// again when the entry point is missing.
Result<jpeg2000Library> loadJPEG2000Library(const std::string& path);

// Not yet attempted, loaded, or failed: the first call decides, under a once-guard, and every
// later call answers the same without searching again.
class jpeg2000Loader {
 public:
  explicit jpeg2000Loader(std::function<std::string()> locate) : locate_(std::move(locate)) {}
  Result<jpeg2000NativeCall> decoder();

 private:
  std::function<std::string()> locate_;
  std::once_flag jpeg2000Once_;
  jpeg2000NativeCall jpeg2000Decoder_ = nullptr;
  std::optional<Error> jpeg2000LoadError_;
};

// The process's one loader, located by jpeg2000LibraryPath.
jpeg2000Loader& processJPEG2000Loader();

}  // namespace dicomcore
