// The background check for an offered update, as the workspace runs it over the update service:
// one check at a time, its answer written into updateAvailable and updateVersion.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "workspace/workspace.h"

namespace selvane {

// How long one check may take, the feed's answer included.
inline constexpr std::chrono::milliseconds updateCheckDeadline{8000};

// What the service found: whether an update is offered and its version (empty when unknown).
struct updateFinding {
  bool available = false;
  std::string version;
};

// The update service's check: blocks its (background) thread for at most the deadline.
using updateChecker = std::function<Result<updateFinding>(std::chrono::milliseconds deadline)>;

// Starts one background check unless one runs or the workspace has no window yet. A failed check
// keeps the earlier outcome.
void checkForUpdate(Workspace& w, updateChecker check);

}  // namespace selvane
