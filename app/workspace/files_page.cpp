/*
 * Filters, selects and labels the scan's files for the files page. visibleFiles returns positions
 * into scan.Files in scan order. fileIndex is a position in that filtered list, not in the scan,
 * so clampFileIndex and selectedFile must be given the same visible list the page shows.
 */
#include "workspace/files_page.h"

#include "workspace/search.h"

namespace selvane {

std::vector<std::uint32_t> visibleFiles(const Workspace& w) {
  std::vector<std::uint32_t> kept;
  if (!w.scan) return kept;
  const auto& files = w.scan->Files;
  const textMatcher keep(w.query);
  // Room for every file is reserved only when the query keeps all files; otherwise the list grows
  // as matches are found.
  kept.reserve(keep.matchesAll() ? files.size() : 0);
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    const workspaceFile& f = files[i];
    // The five fields go to the matcher in this order, and the files test shows that the order
    // decides which multi-word queries match.
    if (keep({f.FileName, f.PatientID, f.PatientName, f.Modality, f.SeriesDescription})) kept.push_back(i);
  }
  return kept;
}

void clampFileIndex(Workspace& w, std::size_t visibleCount) {
  // Only indices that are too large are cleared; -1 stays as it is.
  if (w.fileIndex >= static_cast<std::int64_t>(visibleCount)) w.fileIndex = -1;
}

const workspaceFile* selectedFile(const Workspace& w, const std::vector<std::uint32_t>& visible) {
  if (!w.scan || w.fileIndex < 0 || w.fileIndex >= static_cast<std::int64_t>(visible.size())) return nullptr;
  return &w.scan->Files[visible[static_cast<std::size_t>(w.fileIndex)]];
}

void selectFile(Workspace& w, std::int64_t row) { w.fileIndex = row < 0 ? -1 : row; }

fileStatus fileStatusOf(const workspaceFile& file) {
  if (!file.Valid) return fileStatus::invalid;
  return file.Status == "warning" ? fileStatus::warning : fileStatus::ready;
}

const char* fileStatusText(fileStatus status) {
  switch (status) {
    case fileStatus::warning: return "需留意";
    case fileStatus::invalid: return "无效";
    case fileStatus::ready: break;
  }
  // ready breaks out of the switch so that it takes the default text.
  return "可处理";
}

std::string filesSummary(const workspaceScan& scan) {
  return std::to_string(scan.Total) + " 个文件 · " + std::to_string(scan.Studies) + " 项检查 · " +
         std::to_string(scan.Series) + " 个序列";
}

std::string validFilesText(const workspaceScan& scan) { return std::to_string(scan.Valid) + " 个可处理"; }

std::string unreadableText(const workspaceScan& scan) {
  return scan.Unreadable > 0 ? "  ·  " + std::to_string(scan.Unreadable) + " 个无法读取" : std::string();
}

}  // namespace selvane
