// A page button of the sidebar: its icon, label and count.
#pragma once

#include <array>

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "ui/screen.h"
#include "ui/theme.h"

namespace selvane::ui {

class NavButton : public QPushButton {
  Q_OBJECT
 public:
  NavButton(const navigationItem& item, QWidget* parent);
  void show(bool current, const QString& count);

 private:
  QLabel* count_;
};

}  // namespace selvane::ui
