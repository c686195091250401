#include "workspace/single_file_viewer.h"

#include <map>

#include "workspace/paths.h"

namespace selvane {

const std::array<std::string_view, 24> singleFileCommonTags = {
    "00100010", "00100020", "00100040", "00100030", "00101010", "00080020", "00080030", "00080050",
    "00080060", "00081030", "0008103E", "00080080", "00200010", "00200011", "00200013", "0020000D",
    "0020000E", "00280010", "00280011", "00280030", "00280008", "00281050", "00281051", "00020010",
};

std::vector<TagValue> visibleSourceTagRows(const Workspace& w, std::vector<TagValue> rows) {
  if (!w.singleViewer || w.singleViewerAllTags) return rows;
  // Only top-level rows: a nested row's path names its sequence, not its own tag.
  std::map<std::string, const TagValue*> topLevel;
  for (const auto& row : rows) {
    if (row.Depth != 0) continue;
    const std::string id = tagIdentity(row.Tag);
    if (tagIdentity(row.Path) != id) continue;
    topLevel[id] = &row;
  }
  std::vector<TagValue> shown;
  for (const std::string_view tag : singleFileCommonTags) {
    const auto found = topLevel.find(std::string(tag));
    if (found != topLevel.end()) shown.push_back(*found->second);
  }
  return shown;
}

const workspaceFile* singleViewerFile(const Workspace& w) {
  if (!w.scan || w.scan->Files.empty()) return nullptr;
  if (!w.singleViewerPath.empty()) {
    for (const auto& file : w.scan->Files) {
      if (file.Path == w.singleViewerPath) return &file;
    }
  }
  return &w.scan->Files.front();
}

std::string defaultCopyPath(const std::string& path) {
  const std::string clean = cleanPath(path);
  const std::string name = baseName(clean);
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  return joinPath(parentFolder(clean), stem + "-edited" + extension);
}

}  // namespace selvane
