// The single-file viewer's top bar: the file's name, its folder and edit buttons.
#pragma once

#include <QFrame>
#include <QWidget>

#include "ui/screen.h"
#include "ui/single_file/single_file_edit_button.h"
#include "ui/widgets/action_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class SingleViewerTopbar final : public QFrame {
  Q_OBJECT
 public:
  SingleViewerTopbar(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w);

 private:
  SingleFileEditButton* edit_;
  ActionButton* batch_;
};

}  // namespace selvane::ui
