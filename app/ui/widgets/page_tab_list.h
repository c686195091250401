// The groups of buttons that show one page or view each: the shown one marked, and the tab list a
// screen reader meets them in.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

namespace selvane::ui {

// Marks the button of a group (the pages, the views of a page) whose page or view is shown: a
// screen reader meets the group's buttons as choices of one group, the shown one checked, and the
// shown one is the group's one Tab stop (the arrow keys move among the others). The buttons of a
// group share their parent widget.
void markCurrent(QAbstractButton* button, bool current);

// The parent of such a group's buttons and nothing else: to a screen reader a tab list under its
// label, each button one of its page tabs ("2 of 4"), the shown one selected.
class PageTabList : public QWidget {
  Q_OBJECT
 public:
  PageTabList(const QString& accessibleLabel, Qt::Orientation orientation, int spacing, QWidget* parent);
  // Takes the button into the list, after those already there.
  void add(QAbstractButton* button);
};

}  // namespace selvane::ui
