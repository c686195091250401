/*
 * Walks /proc's numeric process directories and reads each one's exe link, returning the link
 * targets; if /proc cannot be opened, the list is empty.
 */
#include "platform/update/update_running_programs.h"

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <string_view>

namespace selvane::update {

std::vector<std::string> runningExecutables() {
  std::vector<std::string> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* entry = ::readdir(proc)) {
    const std::string_view pid(entry->d_name);
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::array<char, 4096> exe{};
    const std::string link = "/proc/" + std::string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), exe.data(), exe.size());
    // A target that fills all 4096 bytes may be cut short, so it is skipped rather than listed.
    if (n > 0 && static_cast<std::size_t>(n) < exe.size()) out.emplace_back(exe.data(), static_cast<std::size_t>(n));
  }
  ::closedir(proc);
  return out;
}

}  // namespace selvane::update
