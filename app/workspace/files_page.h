// The files page's operations: the files the search keeps, the selection as a position in them,
// the status of a file and the page's counts as texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workspace/workspace.h"

namespace selvane {

// The positions in the scan's files (scan order) that query keeps over file name, patient ID,
// patient name, modality and series description.
std::vector<std::uint32_t> visibleFiles(const Workspace& w);
// A selection at or past the end of the visible files is cleared.
void clampFileIndex(Workspace& w, std::size_t visibleCount);
// The selected file, or none.
const workspaceFile* selectedFile(const Workspace& w, const std::vector<std::uint32_t>& visible);
// Selects the visible row (or none with -1).
void selectFile(Workspace& w, std::int64_t row);

enum class fileStatus { ready, warning, invalid };
// An invalid file is invalid whatever its status says.
fileStatus fileStatusOf(const workspaceFile& file);
const char* fileStatusText(fileStatus status);  // "可处理", "需留意", "无效"

std::string filesSummary(const workspaceScan& scan);    // "%d 个文件 · %d 项检查 · %d 个序列"
std::string validFilesText(const workspaceScan& scan);  // "%d 个可处理"
std::string unreadableText(const workspaceScan& scan);  // "  ·  %d 个无法读取", empty when none

}  // namespace selvane
