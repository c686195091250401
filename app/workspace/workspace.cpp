/*
 * Builds the workspace over an engine's calls and keeps the rules its screens share: which actions
 * the current state allows, how one batch job runs on a background task and reports back through
 * the window, and how resets move request counters on. NewWorkspace binds an outside operation
 * only when the engine calls it needs are present. The bound operations and start capture a raw
 * pointer to the workspace, so it must outlive every task and posted step it starts.
 */
#include "workspace/workspace.h"

#include <exception>

#include "selvane_base/paths.h"
#include "selvane_base/tag_notation.h"
#include "workspace/image_preview.h"
#include "workspace/single_file_editor.h"

namespace selvane {

// The trailing return covers a value outside the enumerators, which a cast could produce.
const char* modeName(singleEditMode mode) {
  switch (mode) {
    case singleEditMode::none: return "";
    case singleEditMode::edit: return "edit";
    case singleEditMode::save: return "save";
    case singleEditMode::saved: return "saved";
    case singleEditMode::discard: return "discard";
  }
  return "";
}

// The five session calls capture the engine by value; the five file-level calls bind free
// functions of dicomcore and hold no engine.
engineCalls engineCallsOf(const std::shared_ptr<dicomcore::Engine>& engine) {
  engineCalls calls;
  calls.Scan = [engine](const std::vector<std::string>& paths, bool recursive) {
    return engine->Scan(paths, recursive);
  };
  calls.CommonTags = [engine](const std::string& scanID, const std::string& query) {
    return engine->CommonTags(scanID, query);
  };
  calls.InvalidatePreview = [engine] { engine->InvalidatePreview(); };
  calls.Preview = [engine](const JobRequest& request) { return engine->Preview(request); };
  calls.Execute = [engine](const JobRequest& request) { return engine->Execute(request); };
  calls.InspectFile = dicomcore::InspectFile;
  calls.PreviewImageFile = dicomcore::PreviewImageFile;
  calls.OpenSingleFileEdit = dicomcore::OpenSingleFileEdit;
  calls.ValidateSingleFileValue = dicomcore::ValidateSingleFileValue;
  calls.SaveSingleFile = dicomcore::SaveSingleFile;
  return calls;
}

std::unique_ptr<Workspace> NewWorkspace(std::shared_ptr<taskRunner> tasks) {
  // The shared_ptr lets engineCallsOf share ownership of the new engine among the bound calls.
  return NewWorkspace(engineCallsOf(std::shared_ptr<dicomcore::Engine>(dicomcore::Engine::New())), std::move(tasks));
}

std::unique_ptr<Workspace> NewWorkspace(engineCalls engine, std::shared_ptr<taskRunner> tasks) {
  auto w = std::make_unique<Workspace>();
  w->engine = std::move(engine);
  w->tasks = tasks ? std::move(tasks) : std::make_shared<threadTaskRunner>();
  w->fileIndex = -1;
  // The unique_ptr keeps the workspace at one address for as long as the lambdas below call
  // through self.
  Workspace* self = w.get();
  // The import needs the engine's scan and tag table; without them it stays absent and does nothing.
  if (w->engine.Scan && w->engine.CommonTags) {
    // The paths move on; the check misses that through the generic lambda's dependent call.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    w->inspectSources = [self](std::vector<std::string> paths, auto done) {
      self->inspectSourcePaths(std::move(paths), std::move(done));
    };
  }
  if (w->engine.InspectFile) {
    // As above: the path moves on.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    w->inspectSource = w->inspectOutput = [self](std::string path, auto done) {
      self->inspectOutputFile(std::move(path), std::move(done));
    };
  }
  if (w->engine.PreviewImageFile) {
    w->inspectImage = imageInspectorOf(*w);
  }
  // Called unconditionally; which single-file operations get bound is decided inside
  // bindSingleFileOperations.
  bindSingleFileOperations(*w);
  // copyText and openOutputPath are bound by the application, which owns the clipboard and the
  // file manager.
  return w;
}

void Workspace::inspectOutputFile(std::string path,
                                  std::function<void(std::optional<TagPreview>, std::optional<Error>)> done) {
  // Without a window, done gets the not-ready message at once and no task is queued, as the
  // inspector test checks; the task copies the InspectFile function and the path, so it reads
  // nothing from the workspace off the UI thread.
  answerOnUIThread<std::optional<TagPreview>>(
      win, *tasks, "输出预览窗口尚未就绪",
      [inspect = engine.InspectFile, path = std::move(path)] { return inspect(path); }, std::move(done));
}

void Workspace::SetWindow(std::shared_ptr<workspaceWindow> window) { win = std::move(window); }

void Workspace::start(std::string busyLabel, job work) {
  // A job is dropped, not queued, while another holds the busy label, without a window to post
  // back through, or when work is empty; err is then left as it was.
  if (!busy.empty() || !win || !work) return;
  busy = std::move(busyLabel);
  err.clear();
  // The window is captured by value, so the answer can still be posted if SetWindow replaces win
  // while the task runs.
  tasks->run([this, window = win, work = std::move(work)] {
    jobAnswer answer;
    // Any exception becomes an error answer, so the posted step always runs and the busy label is
    // always cleared.
    try {
      answer = work();
    } catch (const std::exception& e) {
      answer = jobAnswer{{}, Error{e.what()}};
    } catch (...) {
      answer = jobAnswer{{}, Error{"unexpected failure"}};
    }
    window->post([this, answer = std::move(answer)] {
      // Cleared before apply runs, so an apply function sees the workspace idle and may start the
      // next job.
      busy.clear();
      // An error wins: apply is skipped when both are set, and an answer with neither only clears
      // the label.
      if (answer.error) {
        err = answer.error->message;
      } else if (answer.apply) {
        answer.apply(*this);
      }
    });
  });
}

std::int64_t Workspace::activeRules() const {
  std::int64_t n = 0;
  // For rules {enabled, disabled, enabled} this gives 2.
  for (const auto& rule : rules) n += rule.Enabled ? 1 : 0;
  return n;
}

bool Workspace::canImportSources() const {
  // Blocked by a running job, any of the four open overlays or an active single-file edit.
  return busy.empty() && !ruleOpen && !releaseNotesOpen && !fullTag.open && !singleImageOpen && !singleEdit.active();
}

bool Workspace::canPreview() const {
  // Needs at least one valid scanned file, at least one enabled rule, an output directory, no
  // running job and no single-file edit.
  return scan && scan->Valid > 0 && activeRules() > 0 && !output.empty() && busy.empty() && !singleEdit.active();
}

bool Workspace::canExecute() const {
  // Needs a preview with no failed files and at least one change, outside the demonstration;
  // unlike import, open overlays do not block it.
  return !demo && preview && preview->FailedFiles == 0 && preview->ChangeCount > 0 && busy.empty() &&
         !singleEdit.active();
}

void Workspace::selectPage(workspacePage n) {
  page = n;
  // The search text belongs to the page, so switching pages empties it.
  query.clear();
}

void Workspace::resetOutputTags() {
  // Request 7 becomes 8, so a listing still in flight carries an outdated number.
  const std::uint64_t next = outputTags.request + 1;
  // Kept across the reassignment because outputTagState{} would set generation back to 0;
  // generation 3 becomes 4, not 1.
  listState list = outputTags.list;  // its generation must move on, not start over
  outputTags = outputTagState{};
  outputTags.request = next;
  outputTags.list = list;
  outputTags.list.reset();
}

void Workspace::resetSourceTags() {
  const std::uint64_t next = sourceTags.request + 1;
  // Same pattern as the output side: request 3 becomes 4 while key, loading, err and preview are
  // dropped.
  sourceTags = sourceTagState{};
  sourceTags.request = next;
  // The tag list, the full-value panel and the source image go with the source listing;
  // sourceImageRequest moves on like request.
  tagsList.reset();
  fullTag = fullTagState{};
  sourceImageKey.clear();
  ++sourceImageRequest;
  sourceImage = imagePreviewState{};
}

void Workspace::leaveSingleViewer() {
  singleViewer = false;
  singleViewerAllTags = false;
  singleImageOpen = false;
  singleViewerPath.clear();
  page = workspacePage::files;
}

void Workspace::invalidate() {
  // Preview and result go together, the output tag view is reset, and engine.InvalidatePreview
  // runs only when bound.
  preview.reset();
  result.reset();
  resetOutputTags();
  if (engine.InvalidatePreview) engine.InvalidatePreview();
}

void Workspace::clearResults() {
  // Does nothing without a result or while import is blocked, leaving err, page and preview as
  // they were.
  if (!result || !canImportSources()) return;
  invalidate();
  err.clear();
  selectPage(workspacePage::rules);
}

std::string Workspace::title() const {
  if (demo) return "CT 胸部序列";
  // The first source's base name: "/data/Chest CT/" gives "Chest CT", as the title test checks.
  if (scan && !scan->Sources.empty()) return base::baseName(scan->Sources.front());
  return "DICOM 工作台";
}

std::string tagIdentity(std::string_view text) {
  // Only ASCII a to z are raised after tagNotationDigits, so "(0008,103e)" gives "0008103E" and
  // other characters pass through unchanged.
  std::string out = base::tagNotationDigits(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

const workspaceTag* Workspace::tagByID(std::string_view tag) const {
  // Both sides go through tagIdentity, so "0008,103E" finds a row stored as "0008103E" or
  // "(0008,103e)"; the linear scan returns the first match, or nullptr when no row matches.
  const std::string wanted = tagIdentity(tag);
  for (const auto& row : tags) {
    if (tagIdentity(row.Tag) == wanted) return &row;
  }
  return nullptr;
}

}  // namespace selvane
