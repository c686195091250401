// What the update service remembers between runs, in the user's private update state folder: the
// newest issue time of a verified manifest, so that an older signed manifest cannot be replayed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace selvane::update {

// The remembered issue time; zero when none has been seen yet.
std::expected<std::uint64_t, std::string> newestIssued(const std::string& stateDir);

// Remembers issued (written anew and renamed into place, mode 0600).
std::expected<void, std::string> rememberIssued(const std::string& stateDir, std::uint64_t issued);

}  // namespace selvane::update
