// The single-file editor's state machine: beginning an edit, staging and undoing values, closing
// with or without the discard question, saving in place or as a copy, and bringing the workspace
// up to date after a committed save. Plain C++ over the Workspace's singleEdit.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workspace/workspace.h"

namespace selvane {

// The edit button "修改此文件": shown outside the demonstration, enabled by this guard.
bool singleFileEditButtonShown(const Workspace& w);
bool canBeginSingleFileEdit(const Workspace& w, const std::string& path);
void beginSingleFileEdit(Workspace& w, const std::string& path);

// Derived from the edit state, recomputed whenever asked.
const SingleFileEditField* selectedField(const singleFileEditState& edit);
bool unstaged(const singleFileEditState& edit);
// The engine's verdict on the selected field's typed value; none when it passes or nothing is selected.
std::optional<Error> selectedValueError(const Workspace& w);

// The dialog's controls.
void selectSingleField(Workspace& w, const std::string& tag);
void undoSingleField(Workspace& w);
void setSingleValue(Workspace& w, std::string value);
bool stageValue(Workspace& w);
bool canMoveToSaveChoice(const Workspace& w);
void moveToSaveChoice(Workspace& w);
void backToEditing(Workspace& w);

// Closes, or asks first when changes are pending; the alert's answer ends the question.
void closeSingleFileEdit(Workspace& w);
void answerSingleFileDiscard(Workspace& w, bool discard);
// The dialog dismissed by its backdrop or Escape.
void dismissSingleFileDialog(Workspace& w);

// ---- what the editor dialog shows ----------------------------------------------------------------

// The dialog's panel: min(window − 64, 980) x min(window − 64, 720); the save choice at most 680 x 300.
struct singleFilePanelSize {
  int width = 0, height = 0;
};
singleFilePanelSize singleFileDialogSize(const singleFileEditState& edit, int windowWidth, int windowHeight);
std::string singleFileDialogTitle(const singleFileEditState& edit);
// Positions of the snapshot's fields whose Tag, Keyword, VR or Value hold the query (no tag-number
// fallback: "(0010,0010)" finds nothing), in file order.
std::vector<std::size_t> shownSingleFields(const singleFileEditState& edit);
// "%d / %d 个标签 · %d 项待保存": shown fields, all fields, staged values.
std::string singleFileEditorFooter(const singleFileEditState& edit, std::size_t shown);
// The error strip of a save that committed and still answered an error: whether the check after
// the commit ran and passed, then the engine's text.
std::string committedSaveWarning(const SingleFileSaveResult& saved, const Error& error);
// "%d 个标签即将保存，选择保存位置。"
std::string singleFileSaveChoiceText(const singleFileEditState& edit);
// The header's close button and the save choice's buttons.
bool canCloseSingleFileDialog(const Workspace& w);
bool canStageSelectedValue(const Workspace& w);
// "完成单文件修改" waits for the re-scan after an in-place save.
bool canFinishSingleFileEdit(const Workspace& w);
// "打开保存目录": the folder of the saved file in the file manager; a failure goes to the error strip.
bool canOpenSingleFileSavedFolder(const Workspace& w);
void openSingleFileSavedFolder(Workspace& w);

void saveSingleEdits(Workspace& w, bool overwrite);
// reselect: the path as it was opened, so that the re-scan finds the file under the name the user knows.
void refreshAfterSingleFileSave(Workspace& w, const SingleFileSaveRequest& request, const std::string& reselect);

// Gives each read-only field that the engine leaves without a text (numbers, binary data,
// sequences) the value its top-level row of the file's tag listing shows, so the editor shows what
// the tag lists show. Editable fields, whose Value is what staging compares with, stay as they are.
void showListedValues(SingleFileEditSnapshot& snapshot, const std::vector<TagValue>& listing);

// The background operations behind openSingleFile, saveSingleFile and chooseSingleDestination.
void openSingleFileForEditing(Workspace& w, std::string path,
                              std::function<void(std::optional<SingleFileEditSnapshot>, std::optional<Error>)> done);
void persistSingleFile(Workspace& w, SingleFileSaveRequest request,
                       std::function<void(std::optional<SingleFileSaveResult>, std::optional<Error>)> done);
void pickSingleDestination(Workspace& w, const std::string& path,
                           std::function<void(std::string, std::optional<Error>)> done);
savePanelSettings singleDestinationPanel(const std::string& path);

// Binds the three operations that the engine calls allow; NewWorkspace calls it.
void bindSingleFileOperations(Workspace& w);

}  // namespace selvane
