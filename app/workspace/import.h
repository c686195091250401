// Source import: the open panel, the reset for new sources and the background read of the sources
// into a scan and its tag table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "workspace/workspace.h"

namespace selvane {

struct sourceReadAnswer {
  std::optional<workspaceScan> scan;
  std::vector<workspaceTag> rows;
  std::optional<Error> error;
};

// The work of an import's background task: normalise, drop repeats, scan, list the tags.
sourceReadAnswer readSourcePaths(const engineCalls& engine, const std::vector<std::string>& paths);

// The open panel as the import asks for it.
openPanelSettings importPanelSettings(bool folders);

}  // namespace selvane
