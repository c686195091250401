// The sidebar: the import, the workspace and its page buttons, and the local-data note.
#pragma once

#include <array>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "ui/screen.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/window/nav_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class Sidebar : public QFrame {
  Q_OBJECT
 public:
  Sidebar(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w);

 private:
  QPushButton* importFolders_;
  QPushButton* importFiles_;
  SmallIconButton* collapse_;
  QLabel* title_;
  QLabel* demoTag_;
  std::array<NavButton*, 4> nav_{};
};

}  // namespace selvane::ui
