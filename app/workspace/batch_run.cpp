/*
 * Runs the batch's preview and execution, and formats the texts of the preview and results pages.
 * Both operations build their request with buildJobRequest and pass an engineJob to w.start. The
 * job calls the engine and decodes its tree into a record, then answers either a function that
 * places the record in the workspace or the error. runPreview drops the earlier approval with
 * invalidate, while runExecute keeps it and clears the shown state instead. changeSearch lowers
 * each change's joined text once, and find filters those texts by substring.
 */
#include "workspace/batch_run.h"

#include <cstdio>

#include "workspace/demo.h"
#include "workspace/search.h"

namespace selvane {

namespace {

// A count followed by its words.
std::string counted(long long value, std::string_view words) { return std::to_string(value) + std::string(words); }

// A job that asks the engine and decodes its tree into a record, then lets show place it.
template <class Record, class Call, class Show>
job engineJob(Call call, JobRequest request, Show show) {
  // Everything is captured by value, so the job needs nothing from the caller's frame. Only the
  // returned function touches the workspace.
  return [call = std::move(call), request = std::move(request), show = std::move(show)]() -> jobAnswer {
    auto tree = call(request);
    // An engine error or a failed decode returns no placing function, only the error text, so the
    // workspace is not changed.
    if (!tree) return {{}, std::move(tree.error())};
    Record record;
    if (auto failed = decodeModel(*tree, record)) return {{}, std::move(*failed)};
    return {[record = std::move(record), show](Workspace& w) mutable { show(w, std::move(record)); }, std::nullopt};
  };
}

void showPreview(Workspace& w, workspacePreview preview) {
  w.preview = std::move(preview);
  w.previewList.reset();
  w.selectPage(workspacePage::preview);
}

}  // namespace

JobRequest buildJobRequest(const Workspace& w) {
  JobRequest request;
  if (w.scan) {
    request.ScanID = w.scan->ScanID;
    request.Sources = w.scan->Sources;
  }
  request.Rules = w.rules;
  request.OutputDir = w.output;
  // These settings are fixed. With conflict strategy "error", an existing output file comes back
  // as an engine error, and that text ends up in w.err.
  request.PreserveStructure = true;
  request.ConflictStrategy = "error";
  return request;
}

void runPreview(Workspace& w) {
  if (!w.canPreview()) return;
  // Outside the demonstration, an unset Preview call returns before invalidate, so the earlier
  // approval and preview stay.
  if (!w.demo && !w.engine.Preview) return;
  w.invalidate();
  if (w.demo) {
    showPreview(w, demoPreview(w));
    return;
  }
  w.start("正在验证并预览修改",
          engineJob<workspacePreview>(w.engine.Preview, buildJobRequest(w),
                                      [](Workspace& ws, workspacePreview p) { showPreview(ws, std::move(p)); }));
}

void runExecute(Workspace& w) {
  // The demonstration never executes. canExecute is also false without a preview, with a failed
  // file or with zero changes.
  if (w.demo || !w.canExecute() || !w.engine.Execute) return;
  JobRequest request = buildJobRequest(w);
  // The engine's approval stays: the execution needs it, and consumes it whatever the outcome.
  w.preview.reset();
  w.result.reset();
  w.resetOutputTags();
  w.previewList.reset();
  w.start("正在写入并校验输出文件",
          engineJob<workspaceResult>(w.engine.Execute, std::move(request), [](Workspace& ws, workspaceResult r) {
            ws.result = std::move(r);
            ws.selectPage(workspacePage::results);
          }));
}

std::string_view changeValueText(const std::optional<std::string>& value) {
  if (!value) return "不存在";
  if (value->empty()) return "空值";
  return *value;
}

const std::optional<std::string>& shownBefore(const workspaceChange& change) {
  // The display form is used only when the raw value exists too, so a removed element stays absent
  // even if a display form arrived.
  return change.Before && change.BeforeDisplay ? change.BeforeDisplay : change.Before;
}

const std::optional<std::string>& shownAfter(const workspaceChange& change) {
  return change.After && change.AfterDisplay ? change.AfterDisplay : change.After;
}

bool changeSkipped(const workspaceChange& change) { return change.Status == "skipped"; }

std::string_view changeStatusText(const workspaceChange& change) { return changeSkipped(change) ? "已跳过" : "将修改"; }

changeSearch::changeSearch(const std::vector<workspaceChange>& changes) {
  texts_.reserve(changes.size());
  for (const workspaceChange& c : changes) {
    // The fields are joined with spaces in this order, so a query can span neighbours. For
    // example, "00100020 patientid b" runs over the tag, the keyword and the start of "b.dcm".
    texts_.push_back(lowerText(c.Tag + ' ' + c.Keyword + ' ' + c.FileName + ' ' +
                               std::string(changeValueText(shownBefore(c))) + ' ' +
                               std::string(changeValueText(shownAfter(c)))));
  }
}

std::vector<std::size_t> changeSearch::find(std::string_view query) const {
  // The query is trimmed and then lowered, so "   " becomes empty and finds every change.
  const std::string wanted = lowerText(trimAsciiWhitespace(query));
  std::vector<std::size_t> shown;
  // An empty query reserves for every row; otherwise a quarter of the rows is a guess.
  shown.reserve(wanted.empty() ? texts_.size() : texts_.size() / 4);
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (wanted.empty() || texts_[i].find(wanted) != std::string::npos) shown.push_back(i);
  }
  return shown;
}

std::vector<std::size_t> visibleChanges(const std::vector<workspaceChange>& changes, std::string_view query) {
  return changeSearch(changes).find(query);
}

std::string changedFilesText(const workspacePreview& preview) {
  return counted(preview.ChangedFiles, " 个文件将被修改");
}

std::string changeCountText(const workspacePreview& preview) {
  return "·  " + counted(preview.ChangeCount, " 处 Tag 修改");
}

resultHeading resultHeadingOf(const workspaceResult& result) {
  // Later checks override earlier ones, so any failure gives the warning even with no successes (0
  // succeeded and 2 failed gives a warning). The muted heading needs both counts at zero.
  resultHeading heading{"文件已写入", headingTone::success};
  if (result.Succeeded == 0) heading = {"没有文件写入", headingTone::muted};
  if (result.Failed > 0) heading = {"处理结束，部分文件失败", headingTone::warning};
  return heading;
}

std::string resultCountsText(const workspaceResult& result) {
  // There is room for three 20-digit counts plus the UTF-8 words.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%lld 个成功 · %lld 个跳过 · %lld 个失败",
                static_cast<long long>(result.Succeeded), static_cast<long long>(result.Skipped),
                static_cast<long long>(result.Failed));
  return buffer;
}

std::string elapsedText(double milliseconds) {
  char buffer[64];
  // 1234 ms gives "1.2 秒", and 61960 ms gives "62.0 秒".
  std::snprintf(buffer, sizeof buffer, "%.1f 秒", milliseconds / 1000.0);
  return buffer;
}

std::vector<std::pair<std::string, std::string>> resultRows(const workspaceResult& result) {
  return {
      {"输出目录", result.OutputDir},
      {"源文件完整性", result.SourceIntegrityVerified ? "验证通过" : "未通过验证"},
      {"像素数据校验", counted(result.PixelDataVerified, " 个文件通过")},
      {"处理耗时", elapsedText(result.ElapsedMS)},
      {"处理报告", result.ReportPath},
  };
}

std::string failureText(const workspaceFailure& failure) { return failure.FileName + "：" + failure.Reason; }

std::string_view resultEmptyText(const Workspace& w) {
  return w.demo ? "合成演示不会写入文件，因此不生成处理结果。" : "核对修改预览后，点击「安全写入」生成输出副本。";
}

}  // namespace selvane
