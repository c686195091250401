// Helpers of the file-commit tests: the two kinds of temporary file forced through the seam, and
// what a folder holds.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fault_seam.h"
#include "files.h"

namespace dicomtest {

inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The two kinds of temporary: unnamed (O_TMPFILE), and named where the file system refuses that.
struct kindScope {
  bool unnamed;
  seamScope scope;
  explicit kindScope(bool unnamedKind, dicomcore::faultHook more = nullptr)
      : unnamed(unnamedKind), scope([this, more = std::move(more)](dicomcore::fileStep step, const std::string& name) {
          if (step == dicomcore::fileStep::unnamed && !unnamed) return EOPNOTSUPP;
          return more ? more(step, name) : 0;
        }) {}
};

}  // namespace dicomtest
