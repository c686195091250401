// The keyboard's way through the window: tables that Tab leaves, the Tab stops of a part of the
// window (a dialog keeps Tab among its own), and the real button over the one a list's delegate
// draws into its current row, so that a keyboard and a screen reader reach it too.
#pragma once

#include <functional>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QPersistentModelIndex>
#include <QPointer>

namespace selvane::ui {

// Installs one filter of this kind over every event the application delivers, once however often
// asked (the widgets that need it ask as they are made, so that tests without the program's start
// have it too). The filter is made with the application as its parent.
template <class applicationFilter>
void installOnApplication() {
  static QPointer<applicationFilter> installed;
  if (installed || !qApp) return;
  installed = new applicationFilter(qApp);
  qApp->installEventFilter(installed);
}

// Tab, Shift+Tab, Ctrl+Tab and Ctrl+Shift+Tab move the focus out of the view instead of from cell
// to cell; the arrow keys still move inside it.
void leaveOnTab(QAbstractItemView* view);

// Whether the widget can take the focus now (it exists, is shown, enabled, and takes it by Tab).
bool canTakeFocus(const QWidget* widget);

// The Tab stops under `inside`, in the window's Tab order.
QList<QWidget*> tabStopsIn(const QWidget* inside);

// Moves the focus to the next (or previous) Tab stop under `inside`, round from the last to the
// first; false when there is none.
bool cycleTabStops(const QWidget* inside, bool next);

// Return and Enter press the focused push or tool button anywhere in the application, as Space
// does and as on the rest of the desktop (Qt's buttons take them only inside a QDialog). A button
// that takes them itself (a QDialog's) keeps doing so; check boxes and switches are left alone,
// and so is every key that reaches anything but a button (a line edit's Return, a dialog's
// default action). Installed once, however often asked; the shared buttons ask as they are made.
void pressButtonsOnReturn();

// A real button over the one that the view's delegate draws into its current row. It lies on the
// drawn button (a sibling of the view, so that a screen reader finds it beside the list), follows
// the current row and draws nothing of its own but the focus frame, is the Tab stop after the
// view, and is named as the drawn button for a screen reader. Return, Enter and Space on a row
// that has one press it.
class RowButton final : public QAbstractButton {
  Q_OBJECT
 public:
  struct drawn {
    // Where the row's button is drawn inside the row's rectangle; empty: the row has none.
    std::function<QRect(const QRect& row, const QModelIndex&)> place;
    // Its label, which a screen reader hears.
    std::function<QString(const QModelIndex&)> label;
    // Whether it can be pressed now (absent: always).
    std::function<bool(const QModelIndex&)> enabled;
  };
  RowButton(QAbstractItemView* view, drawn row);
  // Brings it onto the current row again (after the view's rows or their state changed).
  void follow();
 signals:
  // The row's button was pressed: by a click, Return, Enter or Space.
  void pressedOn(int row);

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAbstractItemView* view_;
  drawn row_;
  QPersistentModelIndex on_;
};

}  // namespace selvane::ui
