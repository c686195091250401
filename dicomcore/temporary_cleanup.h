// The clean-up of what a killed or failed writer of this engine left in a folder: which names are
// the engine's own temporaries, and which of the files under them are provably left behind by a
// writer that is gone, not a living writer's nor anyone else's data.
#pragma once

#include <string_view>

#include "files.h"

namespace dicomcore {

// The names of the engine's own temporary files (".selvane-<n>.partial", ".selvane-edit-<n>.partial",
// ".selvane-report-<n>.partial", ".selvane-backup-<n>.partial"): a crash can leave them behind, and
// no scan may take one for a source.
bool engineTemporary(std::string_view name);

// How long an unlocked temporary must have been left untouched before it is taken for stale.
constexpr int staleTemporaryMinutes = 15;

// Removes what a killed or failed writer of this engine left in the folder: regular files of the
// effective user, untouched for staleTemporaryMinutes and not locked by a living writer (every
// temporary is locked by its writer for as long as it lives), and only
// - a temporary's name with no second link: a new file that was never committed;
// - a temporary's name whose every other link is in this folder under a name that is not one of
//   ours (".selvane-..."), where the data lives on.
// Any other name is the user's, whatever it looks like. Answers how many names went.
int removeStaleTemporaries(const fileDescriptor& folder);

}  // namespace dicomcore
