// The single-file editor's screens: the button "修改此文件" that starts an edit of one file (drawn
// by the viewer's top bar, the files page's tag list and the output tag page), the editor dialog
// that shows one of its three panes (single_file_ui/: the field list beside the detail pane, the
// save choice, the saved file read back from disk) and the question asked before unsaved changes
// are dropped.
#pragma once

#include <array>
#include <string>

#include <QElapsedTimer>
#include <QListView>
#include <QStackedWidget>
#include <QTimer>

#include "ui/screen.h"
#include "ui/ui_components.h"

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

// The rows of a list enter together over 180 ms, rising from 6 px lower and fading in, each time
// the list shows other rows.
class rowEntrance final : public QObject {
  Q_OBJECT
 public:
  explicit rowEntrance(QListView* view);
  void play();
  // 0 to 1, eased.
  qreal progress() const;

 private:
  QListView* view_;
  QElapsedTimer started_;
  QTimer tick_;
};

// What the dialog's body shows: nothing while the file is read or when it could not be, the
// editor, the save choice, or the saved file read back.
enum class singleFilePane { none, editor, saveChoice, saved };
singleFilePane shownSingleFilePane(const singleFileEditState& edit);

// A body of the dialog, brought up to date only while it is shown.
class SingleFilePane : public ScreenWidget {
  Q_OBJECT
 public:
  using ScreenWidget::ScreenWidget;
  // Where the keyboard starts when the pane comes in (none: where it was).
  virtual QWidget* firstFocus() const { return nullptr; }
};

// singleFileDialog: the header, the path and the error strip over the pane of the mode
// (singleFileEditor, singleFileSaveChoice, singleFileSaved).
class SingleFileDialog final : public ScreenWidget {
  Q_OBJECT
 public:
  SingleFileDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* title_;
  SmallIconButton* close_;
  // The edited path, cut in the middle to the label's width (its tooltip holds it whole).
  ElidedLabel* path_;
  QLabel* loading_;
  MessageStrip* error_;
  QStackedWidget* body_;
  // By singleFilePane.
  std::array<SingleFilePane*, 4> panes_{};
  singleFilePane shown_ = singleFilePane::none;
};

// The window's entry of the dialog: open while an edit is active and not asking; the backdrop and
// Escape dismiss it (back to the editor from the save choice, otherwise close or ask).
dialogEntry singleFileDialogEntry(Workspace& w, syncRequest changed);

// The question before unsaved changes are dropped; its two buttons leave it, and Escape as
// "继续编辑" does.
class SingleFileDiscardAlert final : public ScreenWidget {
  Q_OBJECT
 public:
  SingleFileDiscardAlert(Workspace& w, syncRequest changed, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ActionButton* keep_;
  ActionButton* discard_;
};

dialogEntry singleFileDiscardAlertEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
