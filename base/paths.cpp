/*
 * Works on paths as byte strings, splitting only at '/'. cleanPath is the core, and joinPath and
 * absolutePath both end in it. baseName, parentFolder and relativeTo take their text as given and
 * rely on a clean path where their contracts say so. absolutePath is the only function that asks
 * the system anything, through getcwd.
 */
#include "selvane_base/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace selvane::base {

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  // A leading '/' is remembered before the split, because the parts keep no trace of it.
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const std::size_t startAt = i;
    while (i < path.size() && path[i] != '/') ++i;
    const std::string_view part = path.substr(startAt, i - startAt);
    // Empty parts come from doubled separators and from a trailing one; they and "." are dropped.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the part before it unless that part is itself a kept "..": "a/b/../.."
      // gives "." while "../.." stays. In a rooted path a ".." at the top is dropped, so "/.." is
      // "/".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);  // a relative path may climb above its start
      }
      continue;
    }
    parts.push_back(part);
  }
  // Rooted with no parts leaves "/"; relative with no parts leaves "", which the return turns into
  // ".".
  std::string out = rooted ? "/" : "";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view a, std::string_view b) {
  // Two empty sides answer "" rather than ".", unlike cleanPath("").
  if (a.empty()) return b.empty() ? std::string() : cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return cleanPath(joined);
}

bool usablePath(std::string_view path) { return !path.empty() && path.find('\0') == std::string_view::npos; }

std::expected<std::string, std::string> absolutePath(std::string_view path) {
  if (!usablePath(path)) {
    return std::unexpected(std::string(std::strerror(EINVAL)));
  }
  if (path.front() == '/') return cleanPath(path);
  // getcwd fails with ERANGE when the buffer is short; the size doubles from 4096 until the folder
  // fits or the buffer passes 1 MiB.
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE || cwd.size() > (1u << 20)) return std::unexpected(std::string(std::strerror(errno)));
    cwd.resize(cwd.size() * 2);
  }
  // Cuts the string at the first NUL so that the buffer's unused bytes do not become part of the
  // path.
  cwd.resize(std::strlen(cwd.c_str()));
  return joinPath(cwd, path);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string parentFolder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A slash at index 0 means the parent is the root: "/data" gives "/".
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string relativeTo(std::string_view base, std::string_view path) {
  if (path == base) return ".";
  // The root base needs its own case, because no '/' follows its one character the way the general
  // test below expects.
  if (base == "/") return path.size() > 1 && path.front() == '/' ? std::string(path.substr(1)) : std::string(path);
  // Requiring a '/' right after base keeps "/database" from counting as inside "/data".
  if (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/') {
    return std::string(path.substr(base.size() + 1));
  }
  return std::string(path);
}

}  // namespace selvane::base
