// Files under the engine's temporary names planted in a folder for the clean-up: one that a killed
// run of this user left, which must go, and those no run of this engine can have left, which must
// stay whatever their age.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files.h"
#include "temporary_cleanup.h"
#include "test_files.h"

namespace dicomtest {

// A user that is not the one running the tests (nobody).
constexpr uid_t otherUser = 65534;

// Aged as a temporary a killed writer left behind long ago (a link itself, not its target).
inline void ageTemporary(const std::string& path) {
  const auto then = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() -
                                                         std::chrono::minutes(dicomcore::staleTemporaryMinutes + 1));
  const struct timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The ways a file under our names is not ours to remove.
enum class notLeftByUs { anotherUser, secondLink, recent, locked };

struct plantedTemporary {
  std::vector<std::string> names;    // relative to the folder planted in, the second link's included
  dicomcore::fileDescriptor holder;  // the other program's lock, for a locked one
};

// Plants one such file as `relative` (under an engine temporary's name) in dir. Another user's
// file can be made only by root: the caller skips that case otherwise.
inline plantedTemporary plantForeign(const tempFolder& dir, const std::string& relative, notLeftByUs kind) {
  plantedTemporary out;
  const std::string path = dir.write(relative, "someone else's data");
  out.names.push_back(relative);
  if (kind == notLeftByUs::anotherUser) {
    const dicomcore::fileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(::fchown(file.get(), otherUser, otherUser), 0) << path;
  } else if (kind == notLeftByUs::secondLink) {
    out.names.push_back(relative + ".dcm");
    EXPECT_EQ(::link(path.c_str(), dir.file(out.names.back()).c_str()), 0) << path;
  } else if (kind == notLeftByUs::locked) {
    out.holder = dicomcore::fileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(::flock(out.holder.get(), LOCK_EX), 0) << path;
  }
  if (kind != notLeftByUs::recent) ageTemporary(path);
  return out;
}

// One of each that can be made here, with names from `prefix` ("sub/.selvane-" for instance), and
// two old own temporaries, which must go: `prefix` + "1.partial", and `prefix` + "0.partial" left as
// a second name of a file committed beside it. Answers the names that must stay.
struct plantedTemporaries {
  std::vector<std::string> kept;
  std::vector<plantedTemporary> planted;
};
inline plantedTemporaries plantTemporaries(const tempFolder& dir, const std::string& prefix) {
  plantedTemporaries out;
  dir.write(prefix + "1.partial", "left by a killed run");
  ageTemporary(dir.file(prefix + "1.partial"));
  const std::string committed = prefix.substr(0, prefix.rfind('/') + 1) + "committed-by-a-killed-run.dcm";
  dir.write(committed, "committed, its temporary's name not removed yet");
  EXPECT_EQ(::link(dir.file(committed).c_str(), dir.file(prefix + "0.partial").c_str()), 0) << committed;
  ageTemporary(dir.file(committed));
  out.kept.push_back(committed);
  int n = 2;
  for (const auto kind :
       {notLeftByUs::anotherUser, notLeftByUs::secondLink, notLeftByUs::recent, notLeftByUs::locked}) {
    if (kind == notLeftByUs::anotherUser && ::geteuid() != 0) continue;
    out.planted.push_back(plantForeign(dir, prefix + std::to_string(n++) + ".partial", kind));
    out.kept.insert(out.kept.end(), out.planted.back().names.begin(), out.planted.back().names.end());
  }
  return out;
}

}  // namespace dicomtest
