// The tag listing of the source file on screen: its key, its load with late answers dropped, the
// rows (read from the file, or made from the demonstration's tags), the search over them, and the
// full-value dialog's state. Plain C++ on the UI thread; the list itself is drawn in ui/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.h"

namespace selvane {

// "<ScanID>:<ID>:<Path>"; empty without a scan.
std::string sourceTagKey(const Workspace& w, const workspaceFile& file);

// Called whenever a view shows the file's tags: loads them unless this key is already loaded,
// loading or failed (a failure is retried only by loadSourceTags or another key).
void ensureSourceTags(Workspace& w, const workspaceFile& file);
// Starts over: a new request, the list back at the top, and the answer applied only while scan,
// key and request still match.
void loadSourceTags(Workspace& w, const workspaceFile& file);

using tagRows = std::shared_ptr<const std::vector<TagValue>>;
// The file's rows: the delivered listing, or in the demonstration the rows made from the file's
// tags (sorted by path); none while nothing is delivered.
tagRows sourceTagRows(const Workspace& w, const workspaceFile& file);
std::vector<TagValue> demonstrationTagRows(const Workspace& w, const workspaceFile& file);

// The positions of the rows the search text keeps, in order: the row's fields with the tag table's
// name of its tag, or the tag identity of the query within the row's tag identity.
std::vector<std::uint32_t> matchingTagRowIndices(const Workspace& w, const std::vector<TagValue>& rows,
                                                 std::string_view query);
std::vector<TagValue> matchingTagRows(const Workspace& w, const std::vector<TagValue>& rows, std::string_view query);

// 8 px per level of depth, at most 5 levels.
int tagIndent(int depth);

// The list's texts.
inline constexpr const char* tagsLoadingText = "正在读取全部 Tag…";
inline constexpr const char* tagsLoadFailedPrefix = "无法读取文件的完整 Tag：";
inline constexpr const char* tagsNoneText = "文件没有可读取的 Tag。";
inline constexpr const char* tagsCommonNoMatchText = "常用标签中没有匹配项，可点击「显示全部标签」继续查找。";
inline constexpr const char* tagsNoMatchText = "没有匹配的 Tag";
// "%d / %d 个 Tag · %s", or in the viewer's common-tags view "常用标签 %d / %d · 全部 %d 个 Tag".
std::string tagListFooter(const Workspace& w, std::size_t shown, std::size_t all);
std::string commonTagListFooter(std::size_t shown, std::size_t common, std::size_t all);
// The text shown when no row is left.
std::string tagListEmptyText(const Workspace& w);

// The full-value link: shown for a cut value, one over 64 code points or one with a line break.
bool needsFullValue(const TagValue& row);
std::string fullValueLinkText(const TagValue& row);
std::string fullValueLinkLabel(const TagValue& row);  // the link text, a blank, the row's path

// The full-value dialog.
void openFullValue(Workspace& w, std::string fileName, const TagValue& row);
void copyFullValue(Workspace& w);
void closeFullValue(Workspace& w);
std::string fullValueHeading(const TagValue& row);  // "%s  ·  %s  ·  %s": path, keyword, VR
inline constexpr const char* fullValueTruncatedText =
    "该值超过 16,384 字符的预览上限；下方内容和复制结果仅包含已读取的部分。";

}  // namespace selvane
