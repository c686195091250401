// The tabs of the pages under the top bar.
#pragma once

#include <array>

#include <QFrame>
#include <QPushButton>
#include <QWidget>

#include "ui/screen.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class Tabs : public QFrame {
  Q_OBJECT
 public:
  Tabs(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w);

 private:
  std::array<QPushButton*, 4> tabs_{};
};

}  // namespace selvane::ui
