// The release notes dialog: the embedded change history in a scroll view, opened by the top bar's
// version button. The scroll position lives as long as the widget, that is the process.
#pragma once

#include <QByteArray>
#include <QScrollArea>

#include "ui/screen.h"

namespace selvane::ui {

class SmallIconButton;

// The notes embedded in the program (UTF-8).
const QByteArray& releaseNotesText();

class ReleaseNotesDialog final : public ScreenWidget {
  Q_OBJECT
 public:
  ReleaseNotesDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  QScrollArea* body() const { return body_; }

 private:
  QScrollArea* body_;
  SmallIconButton* close_;
};

dialogEntry releaseNotesDialogEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
