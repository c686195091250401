// The bar under the batch pages: the output directory (chosen through the folder panel and
// remembered), the job or preview state, the preview and safe-write buttons, and the footer.
#pragma once

#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "ui/screen.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "workspace/batch_run.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// Its parts are named: the output directory's button "outputDirectoryButton" and the path in it
// "outputDirectoryPath", the state "batchState", the buttons "previewButton" and "writeButton",
// and the footer's "footerNote" and "footerVersion".
class BottomBar : public QWidget {
  Q_OBJECT
 public:
  // runPreview and runExecute: the batch's operations, absent until they exist.
  BottomBar(Workspace& w, syncRequest changed, std::function<void()> runPreview, std::function<void()> runExecute,
            QWidget* parent);
  void sync(const Workspace& w);

 private:
  QPushButton* output_;
  QLabel* path_;
  AlertLabel* state_;
  ActionButton* preview_;
  ActionButton* write_;
  QLabel* note_;
};

}  // namespace selvane::ui
