// The batch's two operations, preview and execute, with the request both send to the engine, and
// the texts and filter of the preview and results pages.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workspace/workspace.h"

namespace selvane {

// The one encoder of the job request: the preview and the execution send what it answers, so an
// execution sends the previewed request exactly when nothing changed in between.
JobRequest buildJobRequest(const Workspace& w);

// Preview of the whole batch on a background job (in the demonstration at once, without a job).
void runPreview(Workspace& w);
// Execution of the previewed batch; the preview, result and output tag view are dropped first.
void runExecute(Workspace& w);

// "不存在" for an absent value, "空值" for an empty one, otherwise the value.
std::string_view changeValueText(const std::optional<std::string>& value);
// The before and after values a change shows and copies: the engine's display form when it sent
// one, else the value itself; absent when the element was missing or removed.
const std::optional<std::string>& shownBefore(const workspaceChange& change);
const std::optional<std::string>& shownAfter(const workspaceChange& change);
// "已跳过" or "将修改".
std::string_view changeStatusText(const workspaceChange& change);
bool changeSkipped(const workspaceChange& change);
// Positions of the changes that the query finds, in their order (all of them for an empty query):
// the query in the change's tag, keyword, file name and shown before and after values.
std::vector<std::size_t> visibleChanges(const std::vector<workspaceChange>& changes, std::string_view query);

// The same search over texts lowered once, for a table that filters the same changes on every
// typed character.
class changeSearch {
 public:
  explicit changeSearch(const std::vector<workspaceChange>& changes);
  std::vector<std::size_t> find(std::string_view query) const;

 private:
  std::vector<std::string> texts_;
};

std::string changedFilesText(const workspacePreview& preview);  // "%d 个文件将被修改"
std::string changeCountText(const workspacePreview& preview);   // "·  %d 处 Tag 修改"

enum class headingTone { success, muted, warning };
struct resultHeading {
  std::string text;
  headingTone tone = headingTone::success;
};
resultHeading resultHeadingOf(const workspaceResult& result);
std::string resultCountsText(const workspaceResult& result);  // "%d 个成功 · %d 个跳过 · %d 个失败"
std::string elapsedText(double milliseconds);                 // "%.1f 秒"
// The five rows under the heading: label and value.
std::vector<std::pair<std::string, std::string>> resultRows(const workspaceResult& result);
std::string failureText(const workspaceFailure& failure);  // name "：" reason
std::string_view resultEmptyText(const Workspace& w);

}  // namespace selvane
