#include "ui/accessibility/row_button.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QSignalSpy>
#include <QStringLiteral>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_tree.h"
#include "list_with_drawn_buttons.h"

namespace selvane::ui {
namespace {

TEST(RowButton, ReturnEnterAndSpaceOnARowPressItsDrawnButton) {
  listWithDrawnButtons w;
  ASSERT_TRUE(w.show());
  QSignalSpy pressed(w.button, &RowButton::pressedOn);
  QSignalSpy activated(w.view, &QAbstractItemView::activated);
  const struct {
    int row;
    Qt::Key key;
    int pressedRow;  // -1: none
  } cases[] = {
      {0, Qt::Key_Return, 0},  {0, Qt::Key_Enter, 0},
      {0, Qt::Key_Space, 0},   {1, Qt::Key_Space, -1},  // no button on the row
      {2, Qt::Key_Return, -1},                          // a button that cannot be pressed now
  };
  for (const auto& c : cases) {
    pressed.clear();
    w.goTo(c.row);
    QTest::keyClick(w.view, c.key);
    if (c.pressedRow < 0) {
      EXPECT_TRUE(pressed.isEmpty()) << c.row << " " << c.key;
    } else {
      ASSERT_EQ(pressed.count(), 1) << c.row << " " << c.key;
      EXPECT_EQ(pressed.front().at(0).toInt(), c.pressedRow);
    }
  }
  // A row without a button keeps the view's own Return.
  activated.clear();
  w.goTo(1);
  QTest::keyClick(w.view, Qt::Key_Return);
  EXPECT_EQ(activated.count(), 1);
}

TEST(RowButton, ItIsTheTabStopAfterTheListAndAButtonForAScreenReader) {
  listWithDrawnButtons w;
  ASSERT_TRUE(w.show());
  QSignalSpy pressed(w.button, &RowButton::pressedOn);

  // On a row with a button, Tab goes to it, then on; Shift+Tab comes back.
  w.goTo(0);
  EXPECT_TRUE(w.button->isVisible());
  EXPECT_TRUE(w.view->viewport()->geometry().contains(w.view->mapFromParent(w.button->geometry().center())));
  QTest::keyClick(w.view, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.button);
  QTest::keyClick(w.button, Qt::Key_Space);
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed.front().at(0).toInt(), 0);
  QTest::keyClick(w.button, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.after);
  QTest::keyClick(w.after, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), w.button);

  // A screen reader finds it beside the list, named as the drawn button, and presses it.
  QAccessibleInterface* found =
      accessibleNamed(QAccessible::queryAccessibleInterface(&w.host), QStringLiteral("编辑 r0"), QAccessible::Button);
  ASSERT_NE(found, nullptr);
  ASSERT_NE(found->actionInterface(), nullptr);
  pressed.clear();
  found->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return pressed.count() == 1; }));  // an animated click
  EXPECT_EQ(pressed.front().at(0).toInt(), 0);

  // A row without one: Tab leaves the list; one that cannot be pressed now is no Tab stop.
  for (int row : {1, 2}) {
    w.goTo(row);
    QTest::keyClick(w.view, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.after) << row;
  }
  w.goTo(2);
  EXPECT_EQ(w.button->accessibleName(), QStringLiteral("编辑 r2"));
  EXPECT_FALSE(w.button->isEnabled());
}

}  // namespace
}  // namespace selvane::ui
