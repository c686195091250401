// Test helper: one rule of one action on one tag, switched on, adding the tag where it is missing
// unless told otherwise. What a case needs besides (a keyword, a source tag, a search) is set on
// the rule it returns.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "dicomcore/dicomcore.h"

namespace dicomtest {

inline dicomcore::Rule editRule(std::string action, std::string tag, std::optional<std::string> value = std::nullopt,
                                std::string id = "r", std::string missing = "add") {
  dicomcore::Rule r;
  r.ID = std::move(id);
  r.Enabled = true;
  r.TargetTag = std::move(tag);
  r.Action = std::move(action);
  r.Value = std::move(value);
  r.MissingBehavior = std::move(missing);
  return r;
}

}  // namespace dicomtest
