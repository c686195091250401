// The engine's one way of answering an error from a function that returns a Result.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "dicomcore/dicomcore.h"

namespace dicomcore {

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace dicomcore
