/*
 * Holds the single-file viewer's workspace logic: which scanned file is shown, which source tag
 * rows the common view keeps, the tag column's texts, the guards on its controls and the name
 * proposed for an edited copy. prepareSingleViewer runs before each draw. It resolves the file
 * through singleViewerFile, then either leaves the viewer or requests the tag listing and then the
 * image. The texts and the row filter all read singleViewerCommonView, so flipping
 * singleViewerAllTags changes them together.
 */
#include "workspace/single_file_viewer.h"

#include <map>

#include "selvane_base/paths.h"
#include "workspace/files_page.h"
#include "workspace/image_preview.h"
#include "workspace/source_preview.h"

namespace selvane {

bool singleViewerCommonView(const Workspace& w) { return w.singleViewer && !w.singleViewerAllTags; }

// Keys top-level rows by tag identity, then walks singleFileCommonTags so the result follows that
// list's order. A common tag without a row is left out, and a repeated identity keeps the last row
// seen.
std::vector<TagValue> visibleSourceTagRows(const Workspace& w, std::vector<TagValue> rows) {
  if (!singleViewerCommonView(w)) return rows;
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

// An unmatched singleViewerPath falls back to the first file rather than to none, which keeps the
// viewer open.
const workspaceFile* singleViewerFile(const Workspace& w) {
  if (!w.scan || w.scan->Files.empty()) return nullptr;
  if (!w.singleViewerPath.empty()) {
    for (const auto& file : w.scan->Files) {
      if (file.Path == w.singleViewerPath) return &file;
    }
  }
  return &w.scan->Files.front();
}

const workspaceFile* prepareSingleViewer(Workspace& w) {
  const workspaceFile* file = singleViewerFile(w);
  if (!file) {
    w.leaveSingleViewer();
    return nullptr;
  }
  // The listing first: its request counter is part of the image's key.
  ensureSourceTags(w, *file);
  loadFileImage(w, *file);
  return file;
}

const char* singleViewerTagsTitle(const Workspace& w) { return singleViewerCommonView(w) ? "常用标签" : "全部标签"; }

const char* singleViewerToggleText(const Workspace& w) {
  return singleViewerCommonView(w) ? "显示全部标签" : "仅显示常用标签";
}

const char* singleViewerSearchPlaceholder(const Workspace& w) {
  return singleViewerCommonView(w) ? "搜索常用标签的编号、关键词或值" : "搜索全部标签的编号、关键词或值";
}

void toggleSingleViewerTags(Workspace& w) {
  w.singleViewerAllTags = !w.singleViewerAllTags;
  w.tagsList.reset();
}

bool canLeaveSingleViewer(const Workspace& w) { return w.busy.empty() && !w.singleEdit.active(); }

bool singleViewerRefreshShown(const Workspace& w) { return !w.demo; }

bool canRefreshSingleViewerTags(const Workspace& w) {
  return singleViewerRefreshShown(w) && !w.sourceTags.loading && !w.singleEdit.active();
}

bool canOpenSingleFileFolder(const Workspace& w) { return w.busy.empty(); }

void openSingleFileFolder(Workspace& w, const workspaceFile& file) {
  if (!canOpenSingleFileFolder(w) || !w.openOutputPath) return;
  // The folder comes from the cleaned path, so /data//study/./IM0001.dcm opens /data/study; err
  // changes only on a failure and otherwise keeps any earlier message.
  if (const auto failed = w.openOutputPath(base::parentFolder(base::cleanPath(file.Path)))) {
    w.err = singleFileFolderFailedPrefix + failed->message;
  }
}

bool canOpenLargeImage(const Workspace& w) { return w.sourceImage.image != nullptr; }

void openLargeImage(Workspace& w) {
  if (canOpenLargeImage(w)) w.singleImageOpen = true;
}

bool largeImageShown(const Workspace& w) { return w.singleImageOpen && canOpenLargeImage(w); }

std::string defaultCopyPath(const std::string& path) {
  const std::string clean = base::cleanPath(path);
  const std::string name = base::baseName(clean);
  // The dot is searched in the base name only, so a dotted folder is ignored; for .hidden the dot
  // sits at 0, leaving an empty stem.
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
  return base::joinPath(base::parentFolder(clean), stem + "-edited" + extension);
}

}  // namespace selvane
