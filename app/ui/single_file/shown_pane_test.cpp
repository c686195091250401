#include "ui/single_file/shown_pane.h"

#include <gtest/gtest.h>

#include "single_file_dialog_parts.h"
#include "workspace/engine_types.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

// The pane follows the mode, and shows nothing where its state is missing: the saved view
// without its result would read through an empty pointer.
TEST(SingleFilePanes, TheModeChoosesThePane) {
  const auto snapshot = std::make_shared<const SingleFileEditSnapshot>(editSnapshot());
  const auto result =
      std::make_shared<const SingleFileSaveResult>(SingleFileSaveResult{"/data/a.dcm", "", 1, std::nullopt});
  const struct {
    singleEditMode mode;
    bool loading, withSnapshot, withResult;
    singleFilePane shown;
  } cases[] = {
      {singleEditMode::edit, true, false, false, singleFilePane::none},        // the file is being read
      {singleEditMode::edit, false, false, false, singleFilePane::none},       // it could not be
      {singleEditMode::edit, false, true, false, singleFilePane::editor},      // the fields
      {singleEditMode::discard, false, true, false, singleFilePane::editor},   // behind the question
      {singleEditMode::save, false, true, false, singleFilePane::saveChoice},  // where to save
      {singleEditMode::save, true, true, false, singleFilePane::none},         // a read under way wins over the mode
      {singleEditMode::saved, false, true, true, singleFilePane::saved},       // the read-back
      {singleEditMode::saved, false, true, false, singleFilePane::none},       // no result to show
  };
  for (const auto& c : cases) {
    singleFileEditState e;
    e.mode = c.mode;
    e.loading = c.loading;
    if (c.withSnapshot) e.snapshot = snapshot;
    if (c.withResult) e.saved = result;
    EXPECT_EQ(shownSingleFilePane(e), c.shown)
        << modeName(c.mode) << (c.loading ? " loading" : "") << (c.withSnapshot ? " snapshot" : "")
        << (c.withResult ? " result" : "");
  }
}

}  // namespace
}  // namespace selvane::ui
