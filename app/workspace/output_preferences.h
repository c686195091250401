// The remembered output directory: one small JSON file in the user's configuration folder, read
// once at start-up and replaced in one rename each time the user picks a directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/engine_types.h"

namespace selvane {

// $XDG_CONFIG_HOME when it is absolute, else ~/.config; then selvane/preferences.json.
Result<std::string> outputPreferencesPath();

// The saved directory (empty when none was saved), or the reason it cannot be used.
Result<std::string> readOutputPreferences(const std::string& path);
// The same check on the bytes read (at most the first 65,537 of the file).
Result<std::string> decodeOutputPreferences(std::string_view bytes);

// The system calls a write goes through; tests replace one to make that step fail.
struct preferenceFileCalls {
  std::function<int(const char* path, mode_t mode)> mkdir;
  std::function<int(char* pattern, int suffixLength)> mkstemps;
  std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
  std::function<int(int fd)> fsync;
  std::function<int(int fd)> close;
  std::function<int(const char* from, const char* to)> rename;
};
preferenceFileCalls systemPreferenceFileCalls();

std::optional<Error> writeOutputPreferences(const std::string& path, const std::string& directory,
                                            const preferenceFileCalls& calls = systemPreferenceFileCalls());

// Finds the path and writes the directory there; runs on the output-directory job's task.
std::optional<Error> rememberOutputDirectory(const std::string& directory);

}  // namespace selvane
