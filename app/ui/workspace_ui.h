// The main window: the sidebar, the top bar and tabs, the message strips, the page area with its
// enter transition, the bottom bar and the dialog stack, all brought up to date from the Workspace
// by sync(). The whole window is the drop target for imports.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QVariantAnimation>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ui/ui_components.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class BottomBar;
class FullValueDialog;

// A screen or page: brings every child up to date from the workspace.
class ScreenWidget : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void sync(const Workspace&) {}
};

// What a screen calls after it changed the workspace.
using syncRequest = std::function<void()>;

class NavButton : public QPushButton {
  Q_OBJECT
 public:
  NavButton(const navigationItem& item, QWidget* parent);
  void show(bool current, const QString& count);
  QLabel* countLabel() const { return count_; }

 private:
  QLabel* count_;
};

class Sidebar : public QFrame {
  Q_OBJECT
 public:
  Sidebar(Workspace& w, syncRequest changed, QWidget* parent);
  void sync(const Workspace& w);
  QPushButton* importFolders() const { return importFolders_; }
  QPushButton* importFiles() const { return importFiles_; }
  SmallIconButton* collapse() const { return collapse_; }
  NavButton* nav(std::size_t page) const { return nav_[page]; }

 private:
  QPushButton* importFolders_;
  QPushButton* importFiles_;
  SmallIconButton* collapse_;
  QLabel* title_;
  QLabel* demoTag_;
  std::array<NavButton*, 4> nav_{};
};

class TopBar : public QFrame {
  Q_OBJECT
 public:
  TopBar(Workspace& w, syncRequest changed, std::function<void()> askForUpdate, QWidget* parent);
  void sync(const Workspace& w);
  SmallIconButton* expand() const { return expand_; }
  SmallIconButton* update() const { return update_; }
  QPushButton* releaseNotes() const { return releaseNotes_; }

 private:
  SmallIconButton* expand_;
  QLabel* title_;
  SmallIconButton* update_;
  QPushButton* releaseNotes_;
};

class Tabs : public QFrame {
  Q_OBJECT
 public:
  Tabs(Workspace& w, syncRequest changed, QWidget* parent);
  void sync(const Workspace& w);
  QPushButton* tab(std::size_t page) const { return tabs_[page]; }

 private:
  std::array<QPushButton*, 4> tabs_{};
};

class WelcomePage : public ScreenWidget {
  Q_OBJECT
 public:
  WelcomePage(Workspace& w, syncRequest changed, std::function<void()> loadDemo, QWidget* parent);
  void sync(const Workspace& w) override;
  ActionButton* chooseFolder() const { return chooseFolder_; }
  ActionButton* demo() const { return demo_; }

 private:
  ActionButton* chooseFolder_;
  ActionButton* demo_;
};

// The page area: the page chosen from the workspace, replayed with an enter transition whenever
// its key (page and viewer mode) changes.
class PageArea : public QWidget {
  Q_OBJECT
 public:
  enum slot { welcome, files, rules, previewPage, results, singleViewer, slotCount };
  explicit PageArea(QWidget* parent);
  void setScreen(slot which, ScreenWidget* screen);
  void sync(const Workspace& w);
  ScreenWidget* shown() const { return shown_; }
  ScreenWidget* screen(slot which) const { return screens_[which]; }
  const QString& key() const { return key_; }
  bool animating() const { return enter_.state() == QAbstractAnimation::Running; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place(qreal progress);
  std::array<ScreenWidget*, slotCount> screens_{};
  ScreenWidget* shown_ = nullptr;
  QLabel* leaving_;
  QString key_;
  QVariantAnimation enter_;
};

// A dialog over a translucent backdrop covering the window; a click on the backdrop or Escape asks
// to close it when it allows that.
class DialogOverlay : public QWidget {
  Q_OBJECT
 public:
  DialogOverlay(QWidget* content, bool closesItself, QWidget* parent);
  QFrame* panel() const { return panel_; }
 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QFrame* panel_;
  bool closesItself_;
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // loadDemo: the demonstration's loader, absent until it exists; askForUpdate: the update
  // service's user-initiated check.
  MainWindow(Workspace& w, std::function<void()> loadDemo = {}, std::function<void()> askForUpdate = {});

  // Brings every widget up to date now; the drain of the open-file queue happens here.
  void sync();
  // A sync at the next turn of the event loop (many requests, one sync).
  void requestSync();

  // Later pages take their slots here.
  void setScreen(PageArea::slot which, ScreenWidget* screen) { pages_->setScreen(which, screen); }

  Sidebar* sidebar() const { return sidebar_; }
  TopBar* topbar() const { return topbar_; }
  Tabs* tabs() const { return tabs_; }
  PageArea* pages() const { return pages_; }
  BottomBar* bottomBar() const { return bottom_; }
  MessageStrip* errorStrip() const { return error_; }
  MessageStrip* demoStrip() const { return demoStrip_; }
  QWidget* dropRow() const { return row_; }
  QWidget* dropHighlight() const { return highlight_; }
  enum dialog { ruleDialog, releaseNotesDialog, fullValueDialog, singleEditorDialog, largeImageDialog, dialogCount };
  DialogOverlay* dialogOverlay(dialog which) const { return dialogs_[which].overlay; }
  FullValueDialog* fullValue() const { return fullValue_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct dialogSlot {
    DialogOverlay* overlay = nullptr;
    std::function<bool(const Workspace&)> open;
    std::function<void(Workspace&)> close;
  };
  void layoutRoot();
  void showDragHighlight(bool on);

  Workspace& w_;
  bool syncQueued_ = false;
  QWidget* root_;
  QWidget* row_;
  QWidget* highlight_;
  Sidebar* sidebar_;
  TopBar* topbar_;
  Tabs* tabs_;
  QFrame* singleTopbar_;
  MessageStrip* error_;
  MessageStrip* demoStrip_;
  PageArea* pages_;
  BottomBar* bottom_;
  std::array<dialogSlot, dialogCount> dialogs_{};
  FullValueDialog* fullValue_ = nullptr;
  bool dragging_ = false;
};

// The dropped URLs as the paths the import takes: local files by their bytes, others by their text
// (which the import refuses with its own message).
std::vector<std::string> droppedPaths(const QList<QUrl>& urls);

// The handler of files opened from the system: queues the path, raises the window when it exists
// and drains the queue.
void openAssociatedFile(Workspace& w, MainWindow* window, const std::string& path);

}  // namespace selvane::ui
