// The release notes dialog: the embedded change history in a scroll view, opened by the top bar's
// version button. The scroll position lives as long as the widget, that is the process. Its parts
// are named: the close button "releaseNotesClose", the scrolled notes "releaseNotesBody" (each
// block a label in it) and the version line "releaseNotesVersion".
#pragma once

#include <QByteArray>
#include <QWidget>

#include "ui/screen.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// The notes embedded in the program (UTF-8).
const QByteArray& releaseNotesText();

class ReleaseNotesDialog final : public ScreenWidget {
  Q_OBJECT
 public:
  ReleaseNotesDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
};

dialogEntry releaseNotesDialogEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
