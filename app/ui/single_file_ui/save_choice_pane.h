// The single-file editor's second pane: how many tags are about to be saved, and where: back to
// the editor, in place behind a verified backup, or as a copy through the save panel; a spinner
// while the save runs.
#pragma once

#include "ui/single_file_ui.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/animated_icon.h"

namespace selvane::ui {

// singleFileSaveChoice.
class SingleFileSaveChoicePane final : public SingleFilePane {
  Q_OBJECT
 public:
  SingleFileSaveChoicePane(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w) override;
  // The copy, the choice that keeps the file as it is.
  QWidget* firstFocus() const override;

 private:
  QLabel* text_;
  ActionButton* back_;
  ActionButton* inPlace_;
  ActionButton* copy_;
  QWidget* savingRow_;
  AnimatedIcon* savingIcon_;
};

}  // namespace selvane::ui
