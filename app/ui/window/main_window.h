// The main window: the sidebar, the top bar and tabs, the message strips, the page area with its
// enter transition, the bottom bar and the dialog stack, all brought up to date from the Workspace
// by sync(). The whole window is the drop target for imports.
//
// The frame's parts live in ui/window/; each screen in the folder of its part (see ui/screen.h).
// A page takes its slot and a dialog its entry in MainWindow's constructor, one call each:
//   setScreen(PageArea::files, new FilesPage(w_, changed, pages_));
//   setDialog(ruleDialog, ruleDialogEntry(w_, changed));
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <QEvent>
#include <QKeyEvent>
#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include "ui/screen.h"
#include "ui/single_file/single_viewer_topbar.h"
#include "ui/widgets/message_strip.h"
#include "ui/window/bottom_bar.h"
#include "ui/window/dialog_overlay.h"
#include "ui/window/page_area.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"
#include "ui/window/top_bar.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(Workspace& w);

  // Brings every widget up to date now; the drain of the open-file queue happens here.
  void sync();
  // A sync at the next turn of the event loop (many requests, one sync).
  void requestSync();

  // Later dialogs lie above earlier ones.
  enum dialog {
    ruleDialog,
    releaseNotesDialog,
    fullValueDialog,
    singleEditorDialog,
    singleDiscardAlert,
    largeImageDialog,
    dialogCount
  };

  // A page in its slot; a dialog in its slot (the window takes the content).
  void setScreen(PageArea::slot which, ScreenWidget* screen) { pages_->setScreen(which, screen); }
  void setDialog(dialog which, dialogEntry entry);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct dialogSlot {
    DialogOverlay* overlay = nullptr;
    std::function<bool(const Workspace&)> open;
    std::function<void(Workspace&)> close;
    std::function<QSize(const Workspace&, QSize area)> size;
    std::function<void(Workspace&)> escape = {};
  };
  void sizePanel(dialogSlot& d);
  void layoutRoot();
  void showDragHighlight(bool on);
  bool insideDialog(const QWidget* widget) const;
  // The keyboard back on `to`; while a job holds it, once the job ends; when it is gone, on the
  // page's first control.
  void returnFocus(QWidget* to);

  Workspace& w_;
  bool syncQueued_ = false;
  QWidget* root_;
  QWidget* row_;
  QWidget* highlight_;
  Sidebar* sidebar_;
  TopBar* topbar_;
  Tabs* tabs_;
  SingleViewerTopbar* singleTopbar_;
  MessageStrip* error_;
  MessageStrip* demoStrip_;
  PageArea* pages_;
  BottomBar* bottom_;
  std::array<dialogSlot, dialogCount> dialogs_{};
  bool dragging_ = false;
  // The control the keyboard waits for while a job has it disabled.
  bool waiting_ = false;
  QPointer<QWidget> waitingFor_;
};

// The dropped URLs as the paths the import takes: local files by their bytes, others by their text
// (which the import refuses with its own message).
std::vector<std::string> droppedPaths(const QList<QUrl>& urls);

}  // namespace selvane::ui
