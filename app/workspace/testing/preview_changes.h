// A preview's change of PatientID in one file, for the tests of the preview's filters and page.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "workspace/workspace.h"

namespace selvane::testing {

inline workspaceChange changeOf(std::string file, std::optional<std::string> before, std::optional<std::string> after,
                                std::string status = "changed") {
  workspaceChange c;
  c.FileName = std::move(file);
  c.Tag = "00100020";
  c.Keyword = "PatientID";
  c.Before = std::move(before);
  c.After = std::move(after);
  c.Status = std::move(status);
  return c;
}

}  // namespace selvane::testing
