// The single-file editor's state machine: beginning an edit, staging and undoing values, closing
// with or without the discard question, saving in place or as a copy, and bringing the workspace
// up to date after a committed save. Plain C++ over the Workspace's singleEdit.
#pragma once

#include <functional>
#include <optional>
#include <string>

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

void saveSingleEdits(Workspace& w, bool overwrite);
// reselect: the path as it was opened, so that the re-scan finds the file under the name the user knows.
void refreshAfterSingleFileSave(Workspace& w, const SingleFileSaveRequest& request, const std::string& reselect);

// The background operations behind openSingleFile, saveSingleFile and chooseSingleDestination.
void openSingleFileForEditing(Workspace& w, std::string path,
                              std::function<void(std::optional<SingleFileEditSnapshot>, std::optional<Error>)> done);
void persistSingleFile(Workspace& w, SingleFileSaveRequest request,
                       std::function<void(std::optional<SingleFileSaveResult>, std::optional<Error>)> done);
void pickSingleDestination(Workspace& w, std::string path, std::function<void(std::string, std::optional<Error>)> done);
savePanelSettings singleDestinationPanel(const std::string& path);

// Binds the three operations that the engine calls allow; NewWorkspace calls it.
void bindSingleFileOperations(Workspace& w);

}  // namespace selvane
