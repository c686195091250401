// The release notes dialog: the notes embedded in the program, read as they stand.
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
