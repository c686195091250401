/*
 * Imports DICOM sources into the workspace. importSources shows the window's open panel inside a
 * job and hands the chosen paths to importPaths. importPaths resets the workspace's scan, tags,
 * selection, queries and source-tag counters and passes the paths to the inspectSources callback.
 * inspectSourcePaths runs readSourcePaths on the task runner and posts the answer back through the
 * window. readSourcePaths normalises the paths, drops repeats, scans them and builds the tag table
 * for the new scan ID. Files opened from the system wait in associatedFiles and are imported one
 * per call into the single viewer; each import's answer calls drainAssociatedFiles again.
 */
#include "workspace/import.h"

#include <set>
#include <string_view>

#include "workspace/source_path.h"

namespace selvane {
namespace {

constexpr const char* importFailedPrefix = "无法导入：";
constexpr const char* importFailedSuffix = "。请拖入可读取的 DICOM 文件或文件夹。";

// Keeps the first copy of each path, in order. The string_views point into paths, which outlives
// the loop. Example: {x, "", x/, x} with dropEmpty gives {x, x/}.
std::vector<std::string> withoutRepeats(const std::vector<std::string>& paths, bool dropEmpty) {
  std::vector<std::string> kept;
  std::set<std::string_view> seen;
  for (const auto& p : paths) {
    if (dropEmpty && p.empty()) continue;
    if (seen.insert(p).second) kept.push_back(p);
  }
  return kept;
}

}  // namespace

// folders switches the title and chooseFolders; multiple selection is on for both kinds.
openPanelSettings importPanelSettings(bool folders) {
  openPanelSettings s;
  s.title = folders ? "选择 DICOM 文件夹" : "选择 DICOM 文件";
  s.buttonLabel = "导入";
  s.message = "文件仅在本机读取；批量修改写入独立目录。";
  s.chooseFolders = folders;
  s.multipleSelection = true;
  return s;
}

// Stops at the first path the normaliser rejects, naming its position from 1; every error answer
// has no scan and no rows.
sourceReadAnswer readSourcePaths(const engineCalls& engine, const std::vector<std::string>& paths) {
  std::vector<std::string> normalised;
  normalised.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto path = normalizeSourcePath(paths[i]);
    if (!path) {
      return {{}, {}, Error{"第 " + std::to_string(i + 1) + " 个输入路径无效：" + path.error().message}};
    }
    normalised.push_back(std::move(*path));
  }
  // A second pass is needed because different spellings can normalise to the same path, as x/ does
  // to x.
  normalised = withoutRepeats(normalised, false);

  // Both engine calls are checked before any scan, so a missing engine fails before it does any
  // work.
  if (!engine.Scan || !engine.CommonTags) return {{}, {}, Error{"DICOM 引擎不可用"}};
  workspaceScan scan;
  {
    auto tree = engine.Scan(normalised, true);
    if (!tree) return {{}, {}, tree.error()};
    // decodeModel returns an error when the tree does not fit the scan model.
    if (auto failed = decodeModel(*tree, scan)) return {{}, {}, *failed};
  }  // the answer is released once decoded, before the tag table is built beside the records
  // The tag table is asked for the new scan's ID, with an empty query.
  auto rowsTree = engine.CommonTags(scan.ScanID, "");
  if (!rowsTree) return {{}, {}, rowsTree.error()};
  std::vector<workspaceTag> rows;
  if (auto failed = decodeModel(*rowsTree, rows)) return {{}, {}, *failed};
  return {std::move(scan), std::move(rows), std::nullopt};
}

void Workspace::importSources(bool folders) {
  // Refused imports return before start, so no panel opens and the busy label is not set.
  if (!canImportSources()) return;
  // Only the window pointer is captured. Applying the chosen paths to the workspace happens in the
  // returned step.
  start("选择要导入的文件", [window = win, folders]() -> jobAnswer {
    auto chosen = window->openPanel(importPanelSettings(folders));
    if (!chosen) return {{}, chosen.error()};
    // An empty selection, as from a cancelled panel, returns an empty answer and changes nothing.
    if (chosen->empty()) return {};
    return {[paths = std::move(*chosen)](Workspace& w) { w.importPaths(paths); }, std::nullopt};
  });
}

void Workspace::importPaths(const std::vector<std::string>& given) {
  if (!canImportSources() || !inspectSources) return;
  // The flag set by drainAssociatedFiles is taken here and cleared, so only this import opens the
  // viewer.
  const bool fromQueue = pendingSingleViewer;
  pendingSingleViewer = false;
  std::vector<std::string> paths = withoutRepeats(given, true);
  if (paths.empty()) return;

  // An ordinary import closes the viewer; a queued one keeps it open while its scan runs.
  if (!fromQueue) leaveSingleViewer();
  busy = "正在扫描 DICOM 文件";
  err.clear();
  invalidate();
  // resetSourceTags raises the request counters, so answers still in flight for the old scan are
  // dropped when they land.
  resetSourceTags();
  scan.reset();
  tags.clear();
  // Leaving the demonstration restores the output that was saved before it.
  if (demo) {
    output = std::move(outputBeforeDemo);
    outputBeforeDemo.clear();
    demo = false;
  }
  fileIndex = -1;
  query.clear();
  tagQuery.clear();

  inspectSources(std::move(paths), [this, fromQueue](std::optional<workspaceScan> found, std::vector<workspaceTag> rows,
                                                     std::optional<Error> error) {
    busy.clear();
    if (error) {
      if (fromQueue) singleViewer = false;
      err = importFailedPrefix + error->message + importFailedSuffix;
    } else if (found && !found->Files.empty()) {
      scan = std::move(found);
      tags = std::move(rows);
      page = workspacePage::files;
      fileIndex = 0;
      if (fromQueue) {
        singleViewer = true;
        singleViewerAllTags = false;
        // The viewer opens on the scan's first file.
        singleViewerPath = scan->Files.front().Path;
      }
    } else {
      if (fromQueue) singleViewer = false;
      err = "未找到 DICOM 文件。请拖入 DICOM 文件或包含影像的文件夹。";
    }
    // Runs after every outcome, so the next queued file is taken even after a failure. busy was
    // cleared above, so it does not refuse that file.
    drainAssociatedFiles();
  });
}

void Workspace::inspectSourcePaths(
    std::vector<std::string> paths,
    std::function<void(std::optional<workspaceScan>, std::vector<workspaceTag>, std::optional<Error>)> done) {
  // With no window there is nowhere to post, so done runs at once and the caller sees the error
  // synchronously.
  if (!win) {
    done(std::nullopt, {}, Error{"导入窗口尚未就绪"});
    return;
  }
  // The task captures copies of the window pointer and the engine calls, and never touches the
  // workspace; only the posted step calls done.
  tasks->run([window = win, calls = engine, paths = std::move(paths), done = std::move(done)]() mutable {
    auto answer = readSourcePaths(calls, paths);
    window->post([answer = std::move(answer), done = std::move(done)]() mutable {
      done(std::move(answer.scan), std::move(answer.rows), std::move(answer.error));
    });
  });
}

// Empty paths are ignored. A file is queued even before the window exists, and is taken only once
// the drain's conditions hold.
void Workspace::openAssociatedFile(std::string path) {
  if (path.empty()) return;
  associatedFiles.push_back(std::move(path));
  if (win) win->showAndFocus();
  drainAssociatedFiles();
}

void Workspace::drainAssociatedFiles() {
  // Each call takes at most one file. The import it starts sets busy, so further drains wait until
  // that import's answer drains again.
  if (!associatedReady || associatedFiles.empty() || !canImportSources() || !inspectSources) return;
  std::string next = std::move(associatedFiles.front());
  associatedFiles.pop_front();
  pendingSingleViewer = true;
  importPaths({next});
}

}  // namespace selvane
