// The top bar: the workspace's title, its note, the version and the update button.
#pragma once

#include <array>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "ui/screen.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/window/update_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class TopBar : public QFrame {
  Q_OBJECT
 public:
  TopBar(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w);

 private:
  SmallIconButton* expand_;
  QLabel* title_;
  UpdateButton* update_;
  QPushButton* releaseNotes_;
};

}  // namespace selvane::ui
