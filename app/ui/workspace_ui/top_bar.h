// The bar over the batch pages (the sidebar's expand button, the title, the update offer and the
// release notes) and the tabs of the four batch pages under it.
#pragma once

#include <array>
#include <functional>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "ui/screen.h"
#include "ui/update_button.h"
#include "ui/widgets/small_icon_button.h"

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

class Tabs : public QFrame {
  Q_OBJECT
 public:
  Tabs(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w);

 private:
  std::array<QPushButton*, 4> tabs_{};
};

}  // namespace selvane::ui
