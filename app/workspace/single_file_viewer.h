// The single-file viewer's workspace side: the file shown, the filter the source tag list applies
// in the common view, the view's texts and guards, its controls (the toggle, the folder, the large
// image), and the name proposed for an edited copy.
#pragma once

#include <string>
#include <vector>

#include "workspace/single_file_common_tags.h"
#include "workspace/workspace.h"

namespace selvane {

// The viewer shows the common tags (not all of them).
bool singleViewerCommonView(const Workspace& w);

// Outside the viewer's common view the rows unchanged; in it the top-level rows of the common
// tags, in the list's order.
std::vector<TagValue> visibleSourceTagRows(const Workspace& w, std::vector<TagValue> rows);

// The file the viewer shows: the scan's file at singleViewerPath, else its first; none without files.
const workspaceFile* singleViewerFile(const Workspace& w);

// The page's work before it draws: leaves the viewer (for the files page) when the scan holds no
// file, else starts the loads the shown file needs. Answers the file shown, or none.
const workspaceFile* prepareSingleViewer(Workspace& w);

// The tag column's texts for the current view.
const char* singleViewerTagsTitle(const Workspace& w);   // "常用标签" / "全部标签"
const char* singleViewerToggleText(const Workspace& w);  // "显示全部标签" / "仅显示常用标签"
const char* singleViewerSearchPlaceholder(const Workspace& w);
// Flips between common and all tags: the list back at its top, the search kept.
void toggleSingleViewerTags(Workspace& w);

// "进入批量工作台": not while a job runs or an edit is open.
bool canLeaveSingleViewer(const Workspace& w);
// "重新读取 Tag": absent in the demonstration; not while the tags load or an edit is open.
bool singleViewerRefreshShown(const Workspace& w);
bool canRefreshSingleViewerTags(const Workspace& w);

// "打开所在位置": not while a job runs. Opens the folder holding the file; a failure becomes
// "无法打开文件位置：" and the opener's text in the error strip.
bool canOpenSingleFileFolder(const Workspace& w);
void openSingleFileFolder(Workspace& w, const workspaceFile& file);
inline constexpr const char* singleFileFolderFailedPrefix = "无法打开文件位置：";

// "打开大图" needs a bitmap, and so does the dialog, whatever its flag says.
bool canOpenLargeImage(const Workspace& w);
void openLargeImage(Workspace& w);
bool largeImageShown(const Workspace& w);

// scan.dcm → scan-edited.dcm in the same folder; IM0001 → IM0001-edited; .hidden → -edited.hidden.
std::string defaultCopyPath(const std::string& path);

}  // namespace selvane
