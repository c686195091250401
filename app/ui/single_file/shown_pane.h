// Which of its panes the single-file editor dialog shows.
#pragma once

#include <array>

#include "ui/screen.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// What the dialog's body shows: nothing while the file is read or when it could not be, the
// editor, the save choice, or the saved file read back.
enum class singleFilePane { none, editor, saveChoice, saved };

singleFilePane shownSingleFilePane(const singleFileEditState& edit);

}  // namespace selvane::ui
