// The demonstration workspace: synthetic files, tag table and rule, explored without reading or
// writing any patient file.
#pragma once

#include "workspace/workspace.h"

namespace selvane {

// The preview of the demonstration files under the current rules, computed in memory; changes
// nothing in the workspace.
workspacePreview demoPreview(const Workspace& w);

}  // namespace selvane
