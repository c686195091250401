// The programs that run now, as far as this user may see them: an install keeps the version
// folders they were started from, whose libraries they may still load.
#pragma once

#include <string>
#include <vector>

namespace selvane::update {

// The executables of the processes this user may look into, as /proc shows them (resolved paths).
std::vector<std::string> runningExecutables();

}  // namespace selvane::update
