/*
 * Reads, checks and writes the remembered output directory. The path comes from XDG_CONFIG_HOME or
 * HOME. Reading caps the bytes, finds the first JSON object by hand, parses only that object and
 * checks its outputDirectory. Writing applies the same limits, serialises strictly, writes a
 * temporary file beside the target through the replaceable calls and renames it over the old file.
 * Workspace restore turns any failure into one message and leaves output unchanged.
 */
#include "workspace/output_preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "selvane_base/file_descriptor.h"
#include "selvane_base/paths.h"
#include "workspace/workspace.h"

namespace selvane {
namespace {

// Longest accepted directory in bytes; the reader and the writer both enforce it.
constexpr std::size_t directoryLimit = 32768;
// The most bytes read from the file; anything past them is ignored, so a longer object loses its
// end and reads as unreadable.
constexpr std::size_t readLimit = 65537;

constexpr const char* cannotOpen = "无法读取已保存的输出目录，请重新选择";
constexpr const char* unreadable = "输出目录设置无法读取，请重新选择";
constexpr const char* invalid = "输出目录设置无效，请重新选择";
constexpr const char* incompleteDirectory = "请选择完整的输出目录路径";
constexpr const char* restoreFailed = "未能恢复输出目录设置，请重新选择。";

bool jsonBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the object that starts at `from` ends (one past its closing brace), or none when the
// bytes run out first.
std::optional<std::size_t> objectEnd(std::string_view text, std::size_t from) {
  std::size_t depth = 0;
  bool inString = false;
  // Brackets inside strings are skipped, and a backslash skips the byte after it, so in {"k": "}"}
  // the quoted brace does not close the object and an escaped quote does not end the string.
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return std::nullopt;
}

// Creates the missing folders of an absolute path, each with the given permission.
bool makeFolders(const std::string& folder, mode_t mode, const preferenceFileCalls& calls) {
  std::size_t at = 0;
  while (at != std::string::npos) {
    // Walks each prefix that ends before a separator: for /a/b it checks /a, then /a/b. The root
    // itself is never checked, and the last find returns npos, so the whole path is the final
    // prefix.
    at = folder.find('/', at + 1);
    const std::string prefix = folder.substr(0, at);
    struct stat st {};
    if (::stat(prefix.c_str(), &st) == 0) {
      // An existing non-folder in the way fails the whole write.
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    // EEXIST is accepted because the folder may appear between the stat and the mkdir.
    if (calls.mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

Result<std::string> outputPreferencesPath() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      return fail("neither $XDG_CONFIG_HOME nor $HOME are defined");
    }
    base = base::joinPath(home, ".config");
  }
  return base::joinPath(base, "selvane/preferences.json");
}

Result<std::string> readOutputPreferences(const std::string& path) {
  const base::fileDescriptor file = base::openForReading(path, base::symlinks::follow);
  if (!file) {
    // A missing file means nothing was saved yet: an empty directory, not an error.
    if (errno == ENOENT) return std::string();
    return fail(cannotOpen);
  }
  const int fd = file.get();
  struct stat st {};
  // Only a regular file is read; a folder or a FIFO gets the same cannot-open error.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(cannotOpen);

  std::string bytes(readLimit, '\0');
  std::size_t got = 0;
  while (got < readLimit) {
    const ssize_t n = ::read(fd, bytes.data() + got, readLimit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(unreadable);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return decodeOutputPreferences(bytes);
}

Result<std::string> decodeOutputPreferences(std::string_view bytes) {
  // The same cap applies to bytes passed in directly, so decoding matches what a read would see.
  bytes = bytes.substr(0, std::min(bytes.size(), readLimit));
  std::size_t start = 0;
  while (start < bytes.size() && jsonBlank(bytes[start])) ++start;
  // A byte-order mark, or any other non-blank byte before the brace, is unreadable.
  if (start == bytes.size() || bytes[start] != '{') return fail(unreadable);
  const auto end = objectEnd(bytes, start);
  if (!end) return fail(unreadable);
  const Tree object = Tree::parse(bytes.substr(start, *end - start), nullptr, false);
  if (!object.is_object()) return fail(unreadable);
  std::string directory;
  if (const auto it = object.find("outputDirectory"); it != object.end() && !it->is_null()) {
    if (!it->is_string()) return fail(unreadable);
    directory = it->get<std::string>();
  }
  // Trailing text is checked only after the object has parsed, so junk after a valid object is
  // invalid while junk inside it is unreadable.
  for (std::size_t i = *end; i < bytes.size(); ++i) {
    if (!jsonBlank(bytes[i])) return fail(invalid);
  }
  // A NUL can come from a \u0000 escape; no path holds one.
  if (directory.size() > directoryLimit || (!directory.empty() && directory.front() != '/') ||
      directory.find('\0') != std::string::npos) {
    return fail(invalid);
  }
  return directory;
}

preferenceFileCalls systemPreferenceFileCalls() {
  return {
      [](const char* p, mode_t mode) { return ::mkdir(p, mode); },
      [](char* pattern, int suffix) { return ::mkostemps(pattern, suffix, O_CLOEXEC); },
      [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
      [](int fd) { return ::fsync(fd); },
      [](int fd) { return ::close(fd); },
      [](const char* from, const char* to) { return ::rename(from, to); },
  };
}

std::optional<Error> writeOutputPreferences(const std::string& path, const std::string& directory,
                                            const preferenceFileCalls& calls) {
  // Unlike reading, an empty directory is refused; these checks and the serialisation run before
  // any folder or file is created.
  if (directory.empty() || directory.front() != '/' || directory.size() > directoryLimit ||
      directory.find('\0') != std::string::npos) {
    return Error{incompleteDirectory};
  }
  std::string content;
  try {
    // Strict: a name that is not UTF-8 cannot be stored as JSON text without changing it.
    content =
        "{\n  \"outputDirectory\": " + Tree(directory).dump(-1, ' ', false, Tree::error_handler_t::strict) + "\n}";
  } catch (const std::exception&) {
    return Error{"无法写入输出目录设置"};
  }

  const std::string folder = base::parentFolder(base::cleanPath(path));
  // Folders are created 0700. The temporary sits in the target's own folder, so the rename
  // replaces the file within one directory.
  if (!makeFolders(folder, 0700, calls)) return Error{"无法创建输出目录设置文件"};

  std::string temporary = base::joinPath(folder, ".preferences-XXXXXX.tmp");
  int fd = calls.mkstemps(temporary.data(), 4);
  if (fd < 0) return Error{"无法保存输出目录设置"};

  // Every failure from here on leaves no temporary file behind.
  auto abandon = [&](const char* message) -> std::optional<Error> {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    return Error{message};
  };

  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = calls.write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure; otherwise the loop would never finish.
    if (n <= 0) return abandon("无法写入输出目录设置");
    written += static_cast<std::size_t>(n);
  }
  if (calls.fsync(fd) != 0) return abandon("无法同步输出目录设置");
  const int closed = calls.close(fd);
  fd = -1;  // closed or not, the descriptor is gone
  if (closed != 0) return abandon("无法关闭输出目录设置文件");
  if (calls.rename(temporary.c_str(), path.c_str()) != 0) return abandon("无法更新输出目录设置");

  // Make the rename itself durable; the new file is already in place either way.
  const base::fileDescriptor dir = base::openDirectory(folder, base::symlinks::follow);
  // Failing to open or sync the folder is ignored.
  if (dir) static_cast<void>(::fsync(dir.get()));
  return std::nullopt;
}

std::optional<Error> rememberOutputDirectory(const std::string& directory) {
  auto path = outputPreferencesPath();
  if (!path) return path.error();
  return writeOutputPreferences(*path, directory);
}

void Workspace::restoreOutputDirectory() { restoreOutputDirectoryAt(outputPreferencesPath()); }

void Workspace::restoreOutputDirectoryAt(const Result<std::string>& path) {
  // A missing path and a bad file are handled alike: err gets the restore message and output keeps
  // its value.
  auto directory = path ? readOutputPreferences(*path) : Result<std::string>(std::unexpected(path.error()));
  if (!directory) {
    err = restoreFailed;
    return;
  }
  output = std::move(*directory);
}

}  // namespace selvane
