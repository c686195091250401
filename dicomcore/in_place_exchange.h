// The in-place commit: a complete new file takes the place of the one a save checked, atomically and
// only while the name still holds that very file; whatever else came out of the exchange is put
// back, and where that fails it keeps a name of its own.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "temp_file.h"

namespace dicomcore {

// The visible name ("selvane-displaced-<n>.dcm") that an in-place commit gives its new file right
// before the exchange, beside the file it replaces: after the exchange it holds the file that came
// out. What comes out under it is never removed by a clean-up; only while one of our temporaries
// names the same file does it still hold our own new file.
constexpr std::string_view displacedPattern = "selvane-displaced-*.dcm";
bool displacedName(std::string_view name);

// What an in-place replace came to.
struct replaceOutcome {
  enum class kind {
    replaced,  // the name holds the written file; the one that came out is no longer named
    refused,   // the name held another file: nothing replaced
    failed,    // a step failed (err): nothing replaced
    stranded,  // the name holds the written file, but what came out could not be put back (err):
               // it stays under `displaced`, a name in the folder
  };
  kind outcome = kind::failed;
  int err = 0;
  std::string displaced;
};

// Puts the written file in place of the one under the name in the same folder, atomically, only
// while the name still holds the file that was checked (`checked`: its device, inode, size, change
// and modification times). The written file is given a displaced name (displacedPattern) beside its
// temporary one, the displaced name and the name are exchanged and what came out is checked;
// another file that came out is put back. Where the file system cannot exchange, the name is
// checked once more right before a rename. An unnamed file is first linked to a hidden name of its
// pattern.
replaceOutcome replaceInPlace(tempFile& temp, const std::string& finalName, const struct stat& checked);

}  // namespace dicomcore
