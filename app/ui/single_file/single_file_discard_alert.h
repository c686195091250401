// The question asked before unsaved changes to one file are dropped.
#pragma once

#include <array>

#include <QKeyEvent>
#include <QShowEvent>
#include <QWidget>

#include "ui/screen.h"
#include "ui/widgets/action_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// The question before unsaved changes are dropped; its two buttons leave it, and Escape as
// "继续编辑" does.
class SingleFileDiscardAlert final : public ScreenWidget {
  Q_OBJECT
 public:
  SingleFileDiscardAlert(Workspace& w, syncRequest changed, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ActionButton* keep_;
  ActionButton* discard_;
};

dialogEntry singleFileDiscardAlertEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
