#include "temporary_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>

namespace dicomcore {

bool engineTemporary(std::string_view name) {
  constexpr std::string_view head = ".selvane-", tail = ".partial";
  if (!name.starts_with(head) || !name.ends_with(tail) || name.size() <= head.size() + tail.size()) return false;
  std::string_view middle = name.substr(head.size(), name.size() - head.size() - tail.size());
  for (const std::string_view kind : {"edit-", "report-", "backup-"}) {
    if (middle.starts_with(kind)) {
      middle.remove_prefix(kind.size());
      break;
    }
  }
  return !middle.empty() && middle.find_first_not_of("0123456789") == std::string_view::npos;
}

namespace {

struct folderEntry {
  std::string name;
  ino_t inode;
};

// Every name in the folder with its inode as the listing tells it; a stat confirms before use.
std::vector<folderEntry> entriesOf(const fileDescriptor& folder) {
  std::vector<folderEntry> out;
  fileDescriptor listFd = openDirectoryAt(folder.get(), ".", symlinks::follow);
  if (!listFd) return out;
  struct closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, closer> list(::fdopendir(listFd.get()));
  if (!list) return out;
  listFd.release();  // the folder stream closes it now
  while (const dirent* entry = ::readdir(list.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") out.push_back({std::string(name), entry->d_ino});
  }
  return out;
}

// The other names of a file in the folder.
std::vector<std::string> otherNames(const fileDescriptor& folder, const std::vector<folderEntry>& entries,
                                    const std::string& name, const struct stat& file) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    struct stat st {};
    if (e.inode != file.st_ino || e.name == name) continue;
    if (::fstatat(folder.get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, file)) {
      out.push_back(e.name);
    }
  }
  return out;
}

// A name of ours that holds no data of its own: the file lives on under every other name it has.
bool committedName(const std::string& name) { return !name.starts_with(".selvane-"); }

// Removes the name when it leads to a regular file of the user, untouched for long and locked by no
// living writer, and `removable` still holds for it once locked. Nothing but a regular file is
// ever opened: a device node opened can already act.
bool removeIfStale(const fileDescriptor& folder, const std::string& name, uid_t user, std::time_t oldest,
                   const std::function<bool(const struct stat&)>& removable) {
  struct stat named {};
  if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      named.st_uid != user || !removable(named)) {
    return false;
  }
  const fileDescriptor file = openForReadingAt(folder.get(), name, symlinks::refuse);
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user || st.st_mtime > oldest) {
    return false;
  }
  // A living writer holds its lock; a killed one held it only until it died.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
  if (::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named, st) ||
      !removable(named)) {
    return false;
  }
  return ::unlinkat(folder.get(), name.c_str(), 0) == 0;
}

}  // namespace

int removeStaleTemporaries(const fileDescriptor& folder) {
  const uid_t user = ::geteuid();
  const auto entries = entriesOf(folder);
  const auto now = std::chrono::system_clock::now();
  const auto oldest = std::chrono::system_clock::to_time_t(now - std::chrono::minutes(staleTemporaryMinutes));
  int removed = 0;
  for (const auto& e : entries) {
    if (!engineTemporary(e.name)) continue;
    removed += removeIfStale(folder, e.name, user, oldest, [&](const struct stat& st) {
      if (st.st_nlink == 1) return true;
      // A second link elsewhere, or under a name that is not a committed one, is someone's data.
      const auto others = otherNames(folder, entries, e.name, st);
      return others.size() + 1 == st.st_nlink && std::all_of(others.begin(), others.end(), committedName);
    });
  }
  return removed;
}

}  // namespace dicomcore
