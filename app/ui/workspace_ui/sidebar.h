// The sidebar: the brand, the two imports, the current workspace and the four batch pages with
// their counts.
#pragma once

#include <array>

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "ui/screen.h"
#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {

class NavButton : public QPushButton {
  Q_OBJECT
 public:
  NavButton(const navigationItem& item, QWidget* parent);
  void show(bool current, const QString& count);

 private:
  QLabel* count_;
};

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
