// A pane of the single-file editor dialog.
#pragma once

#include <array>

#include <QWidget>

#include "ui/screen.h"

namespace selvane::ui {

// A body of the dialog, brought up to date only while it is shown.
class SingleFilePane : public ScreenWidget {
  Q_OBJECT
 public:
  using ScreenWidget::ScreenWidget;
  // Where the keyboard starts when the pane comes in (none: where it was).
  virtual QWidget* firstFocus() const { return nullptr; }
};

}  // namespace selvane::ui
