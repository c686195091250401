// The in-place commit: a complete new file takes the place of the one a save checked, atomically and
// only while the name still holds that very file; whatever else came out of the exchange is put
// back, and where that fails it keeps a name of its own.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "temp_file.h"

namespace dicomcore {

// The name ("displaced-<n>.dcm") that an in-place commit gives its new file in the aside folder
// (the private backup folder, where no user's file lies and which no scan takes) right before the
// exchange: after the exchange it holds the file that came out of the user's folder. No clean-up
// ever removes a file under it.
constexpr std::string_view displacedPattern = "displaced-*.dcm";
bool displacedName(std::string_view name);

// What an in-place replace came to.
struct replaceOutcome {
  enum class kind {
    replaced,  // the name holds the written file; the one that came out is no longer named, or
               // where its removal failed (err) it stays under `displaced` in the aside folder
    refused,   // the name held another file: nothing replaced
    failed,    // a step failed (err): nothing replaced
    stranded,  // the name holds the written file, but what came out could not be put back (err):
               // it stays under `displaced` in the aside folder
  };
  kind outcome = kind::failed;
  int err = 0;
  std::string displaced;
};

// Puts the written file in place of the one under the name in its folder, atomically, only while
// the name still holds the file that was checked (`checked`: its device, inode, size, change and
// modification times). The written file is moved to a displaced name (displacedPattern) in
// `aside`, a folder of the same file system, the two names are exchanged and what came out is
// checked: the checked file is removed, another one put back. Where the file system cannot
// exchange, the name is checked once more right before a rename from the aside folder.
replaceOutcome replaceInPlace(tempFile& temp, const std::string& finalName, const struct stat& checked,
                              const fileDescriptor& aside);

}  // namespace dicomcore
