/*
 * Lexical helpers over '/'-separated byte paths; only `absolutePath` touches the system, to read
 * the current directory. `cleanPath` is the normal form that `joinPath` and `absolutePath` build
 * on, while `baseName` and `parentFolder` split at the last slash.
 */
#include "workspace/paths.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace selvane {

// Empty gives "."; otherwise repeated slashes are collapsed, "." and ".." are resolved lexically,
// and a trailing slash is dropped except on the root. For example, "a//b/../c/" becomes
// "a/b/../c/", then "a/c/", then "a/c".
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  // lexically_normal leaves a run of separators alone when nothing else follows the root.
  std::string collapsed;
  collapsed.reserve(path.size());
  for (const char c : path) {
    if (c != '/' || collapsed.empty() || collapsed.back() != '/') collapsed += c;
  }
  // POSIX paths are bytes, and so are std::filesystem's: nothing is converted on the way.
  std::string clean = std::filesystem::path(collapsed).lexically_normal().native();
  if (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean.empty() ? "." : clean;
}

std::string joinPath(std::string_view a, std::string_view b) {
  // With one side empty only the other is cleaned, e.g. ("", "x/") gives "x"; both empty gives ""
  // rather than ".".
  if (a.empty() || b.empty()) return a.empty() && b.empty() ? std::string() : cleanPath(a.empty() ? b : a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return cleanPath(joined);
}

Result<std::string> absolutePath(std::string_view path) {
  // An empty path, or one with a NUL byte inside, fails with the EINVAL message.
  if (path.empty() || path.find('\0') != std::string_view::npos) {
    return std::unexpected(Error{std::strerror(EINVAL)});
  }
  // An absolute path is only cleaned; it need not exist.
  if (path.front() == '/') return cleanPath(path);
  std::error_code failed;
  const std::filesystem::path here = std::filesystem::current_path(failed);
  if (failed) return std::unexpected(Error{failed.message()});
  // A relative path is joined onto the current directory, so "../x" under "/home/u" gives
  // "/home/x".
  return joinPath(here.native(), path);
}

std::string baseName(std::string_view path) {
  // Trailing slashes are ignored, so "/a/b//" gives "b"; a path of only slashes gives "/", and an
  // empty one gives ".".
  const auto last = path.find_last_not_of('/');
  if (last == std::string_view::npos) return path.empty() ? "." : "/";
  path = path.substr(0, last + 1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentFolder(std::string_view path) {
  // Only the last slash counts, trailing or not: "a/b/" gives "a/b", "/a" gives "/", and "a" gives
  // ".".
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

}  // namespace selvane
