// The demonstration workspace: synthetic files, tag table and rule, explored without reading or
// writing any patient file.
#pragma once

#include "workspace/workspace.h"

namespace selvane {

// The text the output directory shows while the demonstration is on; never a path, never saved.
inline constexpr const char* demoOutputText = "合成演示 · 不会写入文件";

// Enters the demonstration, or reloads it when it is already shown: the synthetic twelve files,
// ten tags and one rule replace the batch data. The output directory set before the first entry
// is kept in outputBeforeDemo, which the next import puts back. Reads no file and asks the engine
// for nothing but dropping its approval.
void LoadDemo(Workspace& w);

// The preview of the demonstration files under the current rules, computed in memory; changes
// nothing in the workspace.
workspacePreview demoPreview(const Workspace& w);

}  // namespace selvane
