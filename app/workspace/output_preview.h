// The output files of the last execution: their tag listings and first frames read back from disk
// (late answers dropped), the table's filter, and the output folder opened in the file manager.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace.h"

namespace selvane {

// The result's files with an output path, in result order; none without a result, when nothing
// succeeded, or in the demonstration. The pointers live as long as the result.
std::vector<const workspaceOutputFile*> outputFiles(const Workspace& w);
bool canInspectOutput(const Workspace& w);
// "%d · %s": the position counted from 1 and the relative path, or the output's base name.
std::string outputFileChoice(std::size_t position, const workspaceOutputFile& file);

// Shows the output tag view; the first time, loads the first output file.
void showOutputTags(Workspace& w);
// Back to the result's summary.
void hideOutputTags(Workspace& w);
// Loads the listing and first frame of one of the output files; any other path is ignored.
void loadOutputTags(Workspace& w, const std::string& path);
// The file combo's choice changed: loads the output file with that label.
void chooseOutputFile(Workspace& w, const std::string& choice);
// "重新读取": loads the shown path again.
void reloadOutputTags(Workspace& w);
bool canReloadOutputTags(const Workspace& w);
// The first frame of path under the given request; an answer that is stale when it comes is dropped.
void loadOutputImage(Workspace& w, const std::string& path, std::uint64_t request);

// Opens the result's output folder with openOutputPath; a failure goes to the error strip.
void openResultDirectory(Workspace& w);
bool canOpenResultDirectory(const Workspace& w);

// Positions of the listing's rows that the query finds: its text in the row's fields, or its tag
// identity in the row's tag.
std::vector<std::size_t> visibleOutputTags(const TagPreview& preview, std::string_view query);
// "%d / %d 个 Tag · 从输出文件读取 · 二进制值以摘要显示"
std::string outputTagsFooter(std::size_t matching, std::size_t total);
// Left indent of a row: 10 per level, deeper than 8 levels like 8.
int tagDepthIndent(int depth);

}  // namespace selvane
