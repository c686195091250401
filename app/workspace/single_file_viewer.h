// The single-file viewer's workspace side: the file shown, the 24 common tags and the filter the
// source tag list applies, and the name proposed for an edited copy.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.h"

namespace selvane {

extern const std::array<std::string_view, 24> singleFileCommonTags;

// Outside the viewer's common view the rows unchanged; in it the top-level rows of the common
// tags, in the list's order.
std::vector<TagValue> visibleSourceTagRows(const Workspace& w, std::vector<TagValue> rows);

// The file the viewer shows: the scan's file at singleViewerPath, else its first; none without files.
const workspaceFile* singleViewerFile(const Workspace& w);

// scan.dcm → scan-edited.dcm in the same folder; IM0001 → IM0001-edited; .hidden → -edited.hidden.
std::string defaultCopyPath(const std::string& path);

}  // namespace selvane
