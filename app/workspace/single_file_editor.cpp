/*
 * Drives the single-file edit dialog over w.singleEdit. Beginning an edit loads a snapshot through
 * the bound openSingleFile; selecting and typing change the selected field's value, and staging
 * moves that value into the values map. Saving sends the map through saveSingleFile, either over
 * the source or to a destination chosen first. Every asynchronous answer carries the request
 * counter it started with and is dropped once the counter has moved on, which clearing the edit
 * always does. A committed save resets the previews and, when the source was overwritten, re-scans
 * the sources and selects the saved file again.
 */
#include "workspace/single_file_editor.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "selvane_base/paths.h"
#include "workspace/search.h"
#include "workspace/single_file_viewer.h"

namespace selvane {

namespace {

// Clears the whole edit with its counter advanced, so that every pending answer of it is dropped.
void clearSingleFileEdit(Workspace& w) {
  // Callbacks capture the counter and compare it, so raising it here disowns every answer still on
  // its way.
  const std::uint64_t next = w.singleEdit.request + 1;
  listState list = w.singleEdit.list;  // its generation moves on, so the views scroll back
  w.singleEdit = singleFileEditState{};
  // The counter is carried across the reset, because a reset counter could repeat a number that an
  // older callback still holds.
  w.singleEdit.request = next;
  w.singleEdit.list = list;
  w.singleEdit.list.reset();
}

// Null when the tag has nothing staged, so callers fall back to the file's own value.
const std::string* stagedValue(const singleFileEditState& edit, const std::string& tag) {
  const auto found = edit.values.find(tag);
  return found == edit.values.end() ? nullptr : &found->second;
}

}  // namespace

bool singleFileEditButtonShown(const Workspace& w) { return !w.demo; }

bool canBeginSingleFileEdit(const Workspace& w, const std::string& path) {
  return !w.demo && w.busy.empty() && !w.singleEdit.active() && !path.empty();
}

void beginSingleFileEdit(Workspace& w, const std::string& path) {
  // An unbound openSingleFile means the engine cannot open files for editing, so nothing starts.
  if (!canBeginSingleFileEdit(w, path) || !w.openSingleFile) return;
  clearSingleFileEdit(w);
  w.singleEdit.mode = singleEditMode::edit;
  w.singleEdit.path = path;
  w.singleEdit.loading = true;
  const std::uint64_t request = w.singleEdit.request;
  w.openSingleFile(path, [&w, request](std::optional<SingleFileEditSnapshot> snapshot, std::optional<Error> error) {
    auto& edit = w.singleEdit;
    // Dropped when a newer edit has begun or the dialog has closed since the request was made.
    if (edit.request != request || !edit.active()) return;
    edit.loading = false;
    if (error) {
      edit.err = error->message;
    } else if (snapshot) {
      edit.snapshot = std::make_shared<const SingleFileEditSnapshot>(std::move(*snapshot));
    } else {
      edit.err = "未能读取可编辑的 DICOM 文件。";
    }
  });
}

const SingleFileEditField* selectedField(const singleFileEditState& edit) {
  // A linear search by tag; it returns null when nothing is loaded, nothing is selected, or the
  // tag is no longer among the fields.
  if (!edit.snapshot || edit.selected.empty()) return nullptr;
  for (const auto& field : edit.snapshot->Fields) {
    if (field.Tag == edit.selected) return &field;
  }
  return nullptr;
}

bool unstaged(const singleFileEditState& edit) {
  const SingleFileEditField* field = selectedField(edit);
  if (!field) return false;
  const std::string* staged = stagedValue(edit, field->Tag);
  // Compares the typed text with the staged value, or with the file's value when nothing is
  // staged. For example, with file "A", staged "B" and typed "B", the result is false.
  return edit.value != (staged ? *staged : field->Value);
}

std::optional<Error> selectedValueError(const Workspace& w) {
  const SingleFileEditField* field = selectedField(w.singleEdit);
  if (!field) return std::nullopt;
  // Without a validator every value counts as refused, so nothing can be staged or saved.
  if (!w.engine.ValidateSingleFileValue) return Error{"未能校验此标签。"};
  return w.engine.ValidateSingleFileValue(*w.singleEdit.snapshot, field->Tag, w.singleEdit.value);
}

void selectSingleField(Workspace& w, const std::string& tag) {
  auto& edit = w.singleEdit;
  if (!edit.snapshot) return;
  for (const auto& field : edit.snapshot->Fields) {
    if (field.Tag != tag) continue;
    // A read-only field cannot be selected, and an unknown tag changes nothing.
    if (!field.Editable) return;
    edit.selected = tag;
    const std::string* staged = stagedValue(edit, tag);
    edit.value = staged ? *staged : field.Value;
    edit.err.clear();
    return;
  }
}

void undoSingleField(Workspace& w) {
  auto& edit = w.singleEdit;
  const SingleFileEditField* field = selectedField(edit);
  if (!field) return;
  // Undo goes back to the file's value and drops the staged entry, not just the typing.
  edit.value = field->Value;
  edit.values.erase(field->Tag);
  edit.err.clear();
}

void setSingleValue(Workspace& w, std::string value) {
  // Typing is ignored while no field is selected.
  if (selectedField(w.singleEdit)) w.singleEdit.value = std::move(value);
}

bool stageValue(Workspace& w) {
  auto& edit = w.singleEdit;
  const SingleFileEditField* field = selectedField(edit);
  if (!field || !field->Editable) return false;
  if (auto refused = selectedValueError(w)) {
    edit.err = refused->message;
    return false;
  }
  edit.err.clear();
  // Staging the file's own value removes the entry, so the map holds only real changes.
  if (edit.value == field->Value) {
    edit.values.erase(field->Tag);
  } else {
    edit.values[field->Tag] = edit.value;
  }
  return true;
}

bool canMoveToSaveChoice(const Workspace& w) {
  const auto& edit = w.singleEdit;
  // A selected value that the engine refuses blocks the move, even when other fields are staged.
  if (selectedField(edit) && selectedValueError(w)) return false;
  return !edit.values.empty() || unstaged(edit);
}

void moveToSaveChoice(Workspace& w) {
  if (!canMoveToSaveChoice(w)) return;
  if (unstaged(w.singleEdit) && !stageValue(w)) return;
  // Staging can empty the map when the typed text equals the file's value; then there is nothing
  // to save.
  if (w.singleEdit.values.empty()) return;  // the change staged back to the file's own value
  w.singleEdit.mode = singleEditMode::save;
  w.singleEdit.err.clear();
}

void backToEditing(Workspace& w) {
  if (w.singleEdit.mode == singleEditMode::save || w.singleEdit.mode == singleEditMode::discard)
    w.singleEdit.mode = singleEditMode::edit;
}

void closeSingleFileEdit(Workspace& w) {
  auto& edit = w.singleEdit;
  // Closing is refused mid-save or during a workspace job, so no answer is left without its state.
  if (!edit.active() || edit.saving || !w.busy.empty()) return;
  if (edit.values.empty() && !unstaged(edit)) {
    clearSingleFileEdit(w);
  } else {
    edit.mode = singleEditMode::discard;
  }
}

void answerSingleFileDiscard(Workspace& w, bool discard) {
  if (w.singleEdit.mode != singleEditMode::discard) return;
  if (discard) {
    clearSingleFileEdit(w);
  } else {
    w.singleEdit.mode = singleEditMode::edit;
  }
}

void dismissSingleFileDialog(Workspace& w) {
  auto& edit = w.singleEdit;
  if (edit.mode == singleEditMode::discard || !edit.active()) return;  // only the alert's buttons leave it
  // Leaving the save choice before a save starts returns to editing; in every other mode the close
  // rules apply.
  if (edit.mode == singleEditMode::save && !edit.saving) {
    edit.mode = singleEditMode::edit;
    return;
  }
  closeSingleFileEdit(w);
}

singleFilePanelSize singleFileDialogSize(const singleFileEditState& edit, int windowWidth, int windowHeight) {
  const bool choice = edit.mode == singleEditMode::save;
  // The dialog is the window less 64 on each axis, capped by mode. A 800×600 window in save mode
  // gives 680×300, while 1100×900 while editing gives 980×720; a window narrower than 64 gives 0.
  return {std::clamp(windowWidth - 64, 0, choice ? 680 : 980), std::clamp(windowHeight - 64, 0, choice ? 300 : 720)};
}

std::string singleFileDialogTitle(const singleFileEditState& edit) {
  if (edit.mode == singleEditMode::save) return "选择保存方式";
  if (edit.mode == singleEditMode::saved) return edit.verified ? "已保存并校验" : "文件已保存 · 请检查";
  return "编辑单个 DICOM 文件";
}

std::vector<std::size_t> shownSingleFields(const singleFileEditState& edit) {
  std::vector<std::size_t> shown;
  if (!edit.snapshot) return shown;
  // The matcher is built once and then tested against each field's tag, keyword, VR and value; the
  // result holds field indexes, not copies.
  const textMatcher wanted(edit.query);
  const auto& fields = edit.snapshot->Fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    if (wanted({f.Tag, f.Keyword, f.VR, f.Value})) shown.push_back(i);
  }
  return shown;
}

std::string singleFileEditorFooter(const singleFileEditState& edit, std::size_t shown) {
  const std::size_t total = edit.snapshot ? edit.snapshot->Fields.size() : 0;
  // For example, "12 / 40 个标签 · 2 项待保存" for 12 of 40 fields shown and 2 values staged.
  return std::to_string(shown) + " / " + std::to_string(total) + " 个标签 · " + std::to_string(edit.values.size()) +
         " 项待保存";
}

std::string singleFileSaveChoiceText(const singleFileEditState& edit) {
  return std::to_string(edit.values.size()) + " 个标签即将保存，选择保存位置。";
}

bool canCloseSingleFileDialog(const Workspace& w) { return !w.singleEdit.saving && w.busy.empty(); }

bool canStageSelectedValue(const Workspace& w) {
  const SingleFileEditField* field = selectedField(w.singleEdit);
  return field && field->Editable && !selectedValueError(w);
}

bool canFinishSingleFileEdit(const Workspace& w) { return w.busy.empty(); }

bool canOpenSingleFileSavedFolder(const Workspace& w) {
  return static_cast<bool>(w.openOutputPath) && w.singleEdit.saved != nullptr;
}

void openSingleFileSavedFolder(Workspace& w) {
  if (!canOpenSingleFileSavedFolder(w)) return;
  // Opens the folder that holds the saved file, after cleaning its path.
  if (auto failed = w.openOutputPath(base::parentFolder(base::cleanPath(w.singleEdit.saved->Path))))
    w.singleEdit.err = "无法打开保存目录：" + failed->message;
}

std::string committedSaveWarning(const SingleFileSaveResult& saved, const Error& error) {
  // The listing read back from disk is there only when the check after the commit ran and passed;
  // the error then tells of something else (the folder's sync, a displaced file left behind).
  return (saved.Preview ? "保存后校验已通过；" : "文件已经保存；保存后校验未完成：") + error.message;
}

void saveSingleEdits(Workspace& w, bool overwrite) {
  auto& edit = w.singleEdit;
  // Only one save at a time, and only when there is something staged to save.
  if (edit.saving || !edit.snapshot || !w.saveSingleFile || edit.values.empty()) return;
  const std::uint64_t request = edit.request;
  SingleFileSaveRequest save;
  // The path the engine resolved when it opened the file: a link re-pointed since then cannot
  // redirect the save. The path as opened stays for finding the file again in the re-scan.
  save.SourcePath = edit.snapshot->Path;
  save.SourceHash = edit.snapshot->SourceHash;
  save.Values = edit.values;
  save.OverwriteSource = overwrite;
  const std::string opened = edit.path;
  edit.saving = true;
  edit.err.clear();

  // Builds the answer handler for the request as it is finally sent, including a destination
  // chosen later.
  auto finished = [&w, request, opened](SingleFileSaveRequest sent) {
    return [&w, request, opened, sent = std::move(sent)](std::optional<SingleFileSaveResult> result,
                                                         std::optional<Error> error) {
      auto& state = w.singleEdit;
      if (state.request != request) return;
      state.saving = false;
      if (result) {
        // The result counts as verified only when no error came back and a listing was read after
        // the save.
        state.verified = !error && result->Preview.has_value();
        state.saved = std::make_shared<const SingleFileSaveResult>(std::move(*result));
        state.mode = singleEditMode::saved;
        if (error) state.err = committedSaveWarning(*state.saved, *error);
        // The staged values now live in the file, so the map, the selection and the typed text are
        // cleared.
        state.values = {};
        state.selected.clear();
        state.value.clear();
        refreshAfterSingleFileSave(w, sent, opened);
      } else {
        // No result means nothing was committed, so the dialog returns to editing with the values
        // still staged.
        state.mode = singleEditMode::edit;
        state.err = error ? error->message : "未能确认保存结果，请保留修改并检查文件。";
      }
    };
  };

  if (overwrite) {
    w.saveSingleFile(save, finished(save));
    return;
  }
  if (!w.chooseSingleDestination) {
    // No destination chooser is bound, so the save stops before it starts.
    edit.saving = false;
    edit.err = "无法打开另存为窗口。";
    return;
  }
  w.chooseSingleDestination(
      opened, [&w, request, save = std::move(save), finished](std::string chosen, std::optional<Error> error) mutable {
        auto& state = w.singleEdit;
        if (state.request != request) return;
        if (error) {
          state.saving = false;
          state.err = error->message;
          state.mode = singleEditMode::edit;
          return;
        }
        // An empty path means the panel was cancelled; only the saving flag is lowered and the
        // mode stays as it is.
        if (chosen.empty()) {
          state.saving = false;
          return;
        }
        save.DestinationPath = std::move(chosen);
        if (!w.saveSingleFile) {
          state.saving = false;
          state.mode = singleEditMode::edit;
          state.err = "未能确认保存结果，请保留修改并检查文件。";
          return;
        }
        w.saveSingleFile(save, finished(save));
      });
}

void refreshAfterSingleFileSave(Workspace& w, const SingleFileSaveRequest& request, const std::string& reselect) {
  w.preview.reset();
  w.result.reset();
  w.resetOutputTags();
  if (w.engine.InvalidatePreview) w.engine.InvalidatePreview();
  w.page = workspacePage::files;
  // A copy leaves the source files as they were, so no re-scan is needed.
  if (!request.OverwriteSource) return;

  w.resetSourceTags();
  if (!w.scan || !w.inspectSources) return;
  // The source list is copied before the scan is dropped, because the re-scan needs it.
  std::vector<std::string> sources = w.scan->Sources;
  w.scan.reset();
  w.tags.clear();
  w.busy = "正在更新文件信息";
  w.inspectSources(std::move(sources), [&w, reselect, resolved = request.SourcePath](
                                           std::optional<workspaceScan> found, std::vector<workspaceTag> rows,
                                           const std::optional<Error>& error) {
    w.busy.clear();
    if (error || !found) {
      w.err = "文件已保存；重新扫描失败，请重新导入文件。";
      // A viewer over a workspace without a scan would show nothing; the files page says what to do.
      if (w.singleViewer) w.leaveSingleViewer();
      return;
    }
    w.scan = std::move(found);
    w.tags = std::move(rows);
    w.query.clear();
    w.fileList.reset();
    w.fileIndex = 0;
    const auto& files = w.scan->Files;
    // The path as opened is tried first, then the one the engine resolved; when neither is listed,
    // the first file stays selected.
    for (const std::string& wanted : {reselect, resolved}) {
      bool hit = false;
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].Path == wanted) {
          w.fileIndex = static_cast<std::int64_t>(i);
          hit = true;
          break;
        }
      }
      if (hit) break;
    }
  });
}

// Fills blank read-only fields from the top-level rows of a listing; when a tag appears more than
// once, the first row wins. The map's keys point into the listing, which outlives this call.
void showListedValues(SingleFileEditSnapshot& snapshot, const std::vector<TagValue>& listing) {
  std::unordered_map<std::string_view, const std::string*> shown;
  for (const TagValue& row : listing) {
    if (row.Depth == 0) shown.try_emplace(row.Tag, &row.Value);
  }
  for (SingleFileEditField& field : snapshot.Fields) {
    if (field.Editable || !field.Value.empty()) continue;
    if (const auto found = shown.find(field.Tag); found != shown.end()) field.Value = *found->second;
  }
}

void openSingleFileForEditing(Workspace& w, std::string path,
                              std::function<void(std::optional<SingleFileEditSnapshot>, std::optional<Error>)> done) {
  answerOnUIThread<std::optional<SingleFileEditSnapshot>>(
      w.win, *w.tasks, "编辑窗口尚未就绪",
      [open = w.engine.OpenSingleFileEdit, inspect = w.engine.InspectFile, path = std::move(path)] {
        auto snapshot = open(path);
        // The listing of the file the engine resolved; without it the edit still opens.
        if (snapshot && inspect) {
          // The listing comes from the path the engine resolved, so the values shown belong to the
          // file that will be saved.
          if (auto listing = inspect(snapshot->Path)) showListedValues(*snapshot, listing->Rows);
        }
        return snapshot;
      },
      std::move(done));
}

void persistSingleFile(Workspace& w, SingleFileSaveRequest request,
                       std::function<void(std::optional<SingleFileSaveResult>, std::optional<Error>)> done) {
  // Without a window there is nowhere to post the answer, so the failure is reported at once.
  if (!w.win) {
    done(std::nullopt, Error{"保存窗口尚未就绪"});
    return;
  }
  // The save runs as a task, and its outcome is posted back through the window to the done
  // callback.
  w.tasks->run(
      [window = w.win, save = w.engine.SaveSingleFile, request = std::move(request), done = std::move(done)]() mutable {
        SingleFileSaveOutcome outcome = save(request);
        window->post([outcome = std::move(outcome), done = std::move(done)]() mutable {
          done(std::move(outcome.result), std::move(outcome.error));
        });
      });
}

savePanelSettings singleDestinationPanel(const std::string& path) {
  savePanelSettings settings;
  settings.title = "另存 DICOM 文件";
  settings.buttonLabel = "保存副本";
  settings.message = "选择新的文件名；已有文件不会被覆盖。";
  settings.defaultPath = defaultCopyPath(path);
  settings.showHiddenFiles = false;
  settings.createFolders = true;
  settings.packagesAsFolders = false;
  return settings;
}

void pickSingleDestination(Workspace& w, const std::string& path,
                           std::function<void(std::string, std::optional<Error>)> done) {
  answerOnUIThread<std::string>(
      w.win, *w.tasks, "保存窗口尚未就绪",
      [window = w.win, settings = singleDestinationPanel(path)] { return window->savePanel(settings); },
      std::move(done));
}

// Open and save are bound only when the engine offers them, while the destination chooser is
// always bound. The lambdas keep a pointer to w, so the workspace must outlive them.
void bindSingleFileOperations(Workspace& w) {
  Workspace* self = &w;
  if (w.engine.OpenSingleFileEdit) {
    w.openSingleFile = [self](std::string path, auto done) {
      openSingleFileForEditing(*self, std::move(path), std::move(done));
    };
  }
  if (w.engine.SaveSingleFile) {
    w.saveSingleFile = [self](SingleFileSaveRequest request, auto done) {
      persistSingleFile(*self, std::move(request), std::move(done));
    };
  }
  w.chooseSingleDestination = [self](std::string path, auto done) {
    pickSingleDestination(*self, std::move(path), std::move(done));
  };
}

}  // namespace selvane
