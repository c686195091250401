// The real button over the one that a list's delegate draws into its current row, so that a
// keyboard and a screen reader reach it too.
#pragma once

#include <functional>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QEvent>
#include <QModelIndex>
#include <QObject>
#include <QPaintEvent>
#include <QPersistentModelIndex>
#include <QRect>
#include <QString>

namespace selvane::ui {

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
