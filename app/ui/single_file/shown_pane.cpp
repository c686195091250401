/*
 * Picks the dialog's pane from the edit state: loading wins over any mode, save shows the save
 * choice, saved needs a result, and every other mode needs a snapshot. Without what it needs,
 * nothing is shown.
 */
#include "ui/single_file/shown_pane.h"

#include <array>

#include "ui/screen.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {

singleFilePane shownSingleFilePane(const singleFileEditState& e) {
  if (e.loading) return singleFilePane::none;
  if (e.mode == singleEditMode::save) return singleFilePane::saveChoice;
  if (e.mode == singleEditMode::saved) return e.saved ? singleFilePane::saved : singleFilePane::none;
  return e.snapshot ? singleFilePane::editor : singleFilePane::none;
}

}  // namespace selvane::ui
