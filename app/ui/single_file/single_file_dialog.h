// The single-file editor dialog: one of its three panes (the field list beside the detail pane,
// the save choice, the saved file read back from disk).
#pragma once

#include <array>

#include <QKeyEvent>
#include <QLabel>
#include <QShowEvent>
#include <QStackedWidget>
#include <QWidget>

#include "ui/screen.h"
#include "ui/single_file/shown_pane.h"
#include "ui/single_file/single_file_pane.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/small_icon_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// SingleFileDialog: the header, the path and the error strip over the pane of the mode
// (SingleFileEditorPane, SingleFileSaveChoicePane, SingleFileSavedPane).
class SingleFileDialog final : public ScreenWidget {
  Q_OBJECT
 public:
  SingleFileDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* title_;
  SmallIconButton* close_;
  // The edited path, cut in the middle to the label's width (its tooltip holds it whole).
  ElidedLabel* path_;
  QLabel* loading_;
  MessageStrip* error_;
  QStackedWidget* body_;
  // By singleFilePane.
  std::array<SingleFilePane*, 4> panes_{};
  singleFilePane shown_ = singleFilePane::none;
};

// The window's entry of the dialog: open while an edit is active and not asking; the backdrop and
// Escape dismiss it (back to the editor from the save choice, otherwise close or ask).
dialogEntry singleFileDialogEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
