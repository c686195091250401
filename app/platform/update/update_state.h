// What the update service remembers between runs, in the user's private update state folder: the
// newest issue time of a verified manifest, so that an older signed manifest cannot be replayed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "workspace/engine_types.h"

namespace selvane::update {

// The replay check of a verified manifest's issue time, with the state folder locked from the read
// to the write: refused when older than the newest seen, remembered when newer (written to a file
// of this writer's own and renamed into place, mode 0600). A state file that cannot be read, or
// that remembers a time more than a day ahead of now, is damaged: the error names its path.
Result<void> admitIssued(const std::string& stateDir, std::uint64_t issued, std::chrono::sys_seconds now);

}  // namespace selvane::update
