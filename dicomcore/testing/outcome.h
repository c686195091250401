// Test helper: the message of an optional error, empty when there is none, so that a table can say
// "valid" with an empty text and every mismatch shows both sides.
#pragma once

#include <optional>
#include <string>

#include "dicomcore/dicomcore.h"

namespace dicomtest {

inline std::string messageOf(const std::optional<dicomcore::Error>& error) {
  return error ? error->message : std::string();
}

}  // namespace dicomtest
