// The single-file editor's second pane: how many tags are about to be saved, and where: back to
// the editor, in place behind a verified backup, or as a copy through the save panel; a spinner
// while the save runs.
#pragma once

#include <QLabel>
#include <QWidget>

#include "ui/single_file/single_file_pane.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/animated_icon.h"
#include "workspace/workspace.h"

namespace selvane::ui {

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
