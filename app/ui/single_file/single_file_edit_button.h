// The button "修改此文件" that starts an edit of one file (drawn by the viewer's top bar, the files
// page's tag list and the output tag page).
#pragma once

#include <array>
#include <string>

#include <QWidget>

#include "ui/screen.h"
#include "ui/widgets/action_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// Hidden in the demonstration; enabled while no job runs, no edit is open and the path is not empty.
class SingleFileEditButton final : public ActionButton {
  Q_OBJECT
 public:
  SingleFileEditButton(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  // The path a click begins to edit.
  void sync(const Workspace& w, const std::string& path);

 private:
  std::string path_;
};

}  // namespace selvane::ui
