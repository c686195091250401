// What a file replaced in place keeps: the new file is given the original's owner and group, its
// nine permission bits, its access ACL and its extended attributes before it takes the original's
// place, so that whoever could read or use the file before still can, and no one else. Whatever
// cannot be kept refuses the save. The one exception is an attribute of a privileged namespace
// (trusted, security) that this process may not read or write: only a privileged program can keep
// those, and a new file gets its security label from the system itself.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "dicomcore/dicomcore.h"

namespace dicomcore {

// Gives the open new file what it keeps of the original at `originalPath`, whose status when the
// save began is `original`: owner and group first (a change of owner clears the set-id bits and
// file capabilities), then the permission bits, then the extended attributes with the access ACL
// (which rewrites the group bits), and proves that the bits came out as the original's. An access
// ACL the new file inherited from its folder goes when the original has none. The new file is
// flushed to disk afterwards. Nothing when all was kept, else the refusal; `name` is the new
// file's path, for the test seam.
std::optional<Error> keepAttributes(const std::string& originalPath, const struct stat& original, int replacement,
                                    const std::string& name);

}  // namespace dicomcore
