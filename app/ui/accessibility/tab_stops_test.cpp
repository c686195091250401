/*
 * Checks that a row table placed between two buttons hands the focus to a neighbour on each of the
 * four Tab key combinations without losing its current row, and that the arrow keys still move the
 * current cell while the focus stays in the table.
 */
#include "ui/accessibility/tab_stops.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QStandardItemModel>
#include <QStringLiteral>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/widgets/row_table.h"
#include "view_between_buttons.h"

namespace selvane::ui {
namespace {

TEST(TableKeys, TheTabKeysLeaveARowTableAndTheArrowsMoveInsideIt) {
  QStandardItemModel model(3, 2);
  viewBetweenButtons w(rowTable(QStringLiteral("表"), rowsOf(3, 2, &model), 30, nullptr));
  ASSERT_TRUE(w.show());
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* to;
  } cases[] = {
      {Qt::Key_Tab, Qt::NoModifier, "after"},
      {Qt::Key_Backtab, Qt::ShiftModifier, "before"},
      {Qt::Key_Tab, Qt::ControlModifier, "after"},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "before"},
  };
  // Each case starts again from the table holding row 1, so a case that moved the focus cannot
  // change where the next one begins.
  for (const auto& c : cases) {
    w.view->setFocus();
    w.view->setCurrentIndex(w.view->model()->index(1, 0));
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    EXPECT_EQ(QApplication::focusWidget(), std::string_view(c.to) == "after" ? w.after : w.before)
        << c.key << " " << c.modifiers;
    EXPECT_EQ(w.view->currentIndex(), w.view->model()->index(1, 0)) << "the current row stays";
  }
  w.view->setFocus();
  w.view->setCurrentIndex(w.view->model()->index(1, 0));
  // From cell (1,0), Down then Right must land on (2,1), with the focus still in the table.
  QTest::keyClick(w.view, Qt::Key_Down);
  QTest::keyClick(w.view, Qt::Key_Right);
  EXPECT_EQ(w.view->currentIndex(), w.view->model()->index(2, 1));
  EXPECT_EQ(QApplication::focusWidget(), w.view);
}

}  // namespace
}  // namespace selvane::ui
