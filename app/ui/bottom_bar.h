// The bar under the batch pages: the output directory (chosen through the folder panel and
// remembered), the job or preview state, the preview and safe-write buttons, and the footer.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <functional>

#include "ui/screen.h"
#include "ui/ui_components.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class BottomBar : public QWidget {
  Q_OBJECT
 public:
  // runPreview and runExecute: the batch's operations, absent until they exist.
  BottomBar(Workspace& w, syncRequest changed, std::function<void()> runPreview, std::function<void()> runExecute,
            QWidget* parent);
  void sync(const Workspace& w);

  QPushButton* output() const { return output_; }
  QLabel* outputPath() const { return path_; }
  QLabel* state() const { return state_; }
  ActionButton* previewButton() const { return preview_; }
  ActionButton* writeButton() const { return write_; }
  QLabel* footerNote() const { return note_; }
  QLabel* footerVersion() const { return version_; }

 private:
  QPushButton* output_;
  QLabel* path_;
  QLabel* state_;
  ActionButton* preview_;
  ActionButton* write_;
  QLabel* note_;
  QLabel* version_;
};

}  // namespace selvane::ui
