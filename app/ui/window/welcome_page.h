// The page shown before anything is imported: the welcome, the folder import and the
// demonstration, and the three steps of a batch.
#pragma once

#include <QWidget>

#include "ui/screen.h"
#include "ui/widgets/action_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class WelcomePage : public ScreenWidget {
  Q_OBJECT
 public:
  WelcomePage(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w) override;

 private:
  ActionButton* chooseFolder_;
  ActionButton* demo_;
};

}  // namespace selvane::ui
