#include "folder_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace dicomcore {

namespace {

std::vector<std::string> components(std::string_view clean) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < clean.size()) {
    while (i < clean.size() && clean[i] == '/') ++i;
    std::size_t j = i;
    while (j < clean.size() && clean[j] != '/') ++j;
    if (j > i) parts.emplace_back(clean.substr(i, j - i));
    i = j;
  }
  return parts;
}

constexpr int folderFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Intermediate folders need only be passed through; the last one is opened for reading so that it
// can be synced, falling back to a path handle where it may not be read.
sysResult<fileDescriptor> walk(const std::string& path, bool make, std::vector<std::string>* made) {
  auto clean = cleanAbsolute(path);
  if (!clean) return std::unexpected(clean.error());
  const auto parts = components(*clean);
  fileDescriptor current(::open("/", (parts.empty() ? O_RDONLY : O_PATH) | folderFlags));
  if (!current) return std::unexpected(errno);
  std::string reached;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string& part = parts[i];
    reached += "/" + part;
    auto openPart = [&] {
      int fd = ::openat(current.get(), part.c_str(), (last ? O_RDONLY : O_PATH) | folderFlags);
      if (fd < 0 && last && errno == EACCES) fd = ::openat(current.get(), part.c_str(), O_PATH | folderFlags);
      return fd;
    };
    int fd = openPart();
    if (fd < 0 && errno == ENOENT && make) {
      int err = injected(fileStep::makeFolder, reached);
      if (err == 0 && ::mkdirat(current.get(), part.c_str(), 0700) != 0) err = errno;
      if (err == 0) {
        if (made) made->push_back(reached);
      } else if (err != EEXIST) {  // made meanwhile by someone else: open what is there
        return std::unexpected(err);
      }
      fd = openPart();
    }
    if (fd < 0) return std::unexpected(errno);
    current = fileDescriptor(fd);
  }
  return current;
}

}  // namespace

sysResult<std::string> cleanAbsolute(std::string_view path) {
  if (!usablePath(path)) return std::unexpected(EINVAL);
  std::string full;
  if (path.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::unexpected(errno);
    full = cwd;
    full += '/';
  }
  full += path;
  std::vector<std::string> parts;
  for (auto& part : components(full)) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != ".") {
      parts.push_back(std::move(part));
    }
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  return out.empty() ? std::string("/") : out;
}

sysResult<fileDescriptor> openFolder(const std::string& path) { return walk(path, false, nullptr); }

sysResult<fileDescriptor> makeFolders(const std::string& path, std::vector<std::string>* made) {
  return walk(path, true, made);
}

int syncFolder(const std::string& path) {
  auto folder = openFolder(path);
  if (!folder) return folder.error();
  return syncFolder(*folder, path);
}

int syncFolder(const fileDescriptor& folder, const std::string& path) {
  if (const int err = injected(fileStep::folderSync, path)) return err;
  return ::fsync(folder.get()) == 0 ? 0 : errno;
}

}  // namespace dicomcore
