// The dialog that shows one whole tag value with a copy button.
#pragma once

#include <QLabel>
#include <QWidget>

#include "ui/screen.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

class QPlainTextEdit;

namespace selvane::ui {

// FullValueDialog, the full-value dialog's content, shown while fullTag.open is set. Its parts are
// named "fullValueClose", "fullValueFileName", "fullValueHeading", "fullValueTruncated",
// "fullValueBox", "fullValueCopied", "fullValueCopy" and "fullValueDone".
class FullValueDialog : public ScreenWidget {
  Q_OBJECT
 public:
  FullValueDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

 private:
  QLabel* fileName_;
  QLabel* heading_;
  QLabel* truncated_;
  QPlainTextEdit* value_;
  QLabel* copied_;
};

// The window's entry of the dialog: open while fullTag.open; Escape and the backdrop close it.
dialogEntry fullValueDialogEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
