/*
 * Tests the search box through its widgets and its edited signal. The first test types, clicks the
 * clear button, syncs a bound text and presses Escape, each time checking the text, the button's
 * visibility and the last edited value. The second puts the box above another button and, for
 * Return, Enter and Space on the focused clear button, checks that the text empties, the button
 * hides and the focus goes back to the line edit.
 */
#include "ui/widgets/search_input.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringLiteral>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "find_child.h"
#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

TEST(SearchBox, ClearButtonShowsOnlyWithTextAndClearsLikeEscape) {
  SearchInput box(QStringLiteral("搜索文件"), QStringLiteral("文件名"));
  box.show();
  QSignalSpy edited(&box, &SearchInput::edited);
  SmallIconButton* clear = child<SmallIconButton>(&box, "searchClear");
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->isVisible());
  // The button's tooltip is 清除 followed by the box's label.
  EXPECT_EQ(clear->toolTip(), QStringLiteral("清除搜索文件"));
  EXPECT_EQ(box.input()->accessibleName(), QStringLiteral("搜索文件"));

  QTest::keyClicks(box.input(), QStringLiteral("ct"));
  EXPECT_TRUE(clear->isVisible());
  ASSERT_GE(edited.count(), 1);
  EXPECT_EQ(edited.last().at(0).toString(), QStringLiteral("ct"));

  QTest::mouseClick(clear, Qt::LeftButton);
  EXPECT_EQ(edited.last().at(0).toString(), QString());
  EXPECT_TRUE(box.input()->text().isEmpty());
  EXPECT_FALSE(clear->isVisible());

  box.sync(QStringLiteral("mr"));  // the bound text, set elsewhere
  EXPECT_TRUE(clear->isVisible());
  box.input()->setFocus();
  QTest::keyClick(box.input(), Qt::Key_Escape);
  EXPECT_EQ(edited.last().at(0).toString(), QString());
  EXPECT_TRUE(box.input()->text().isEmpty());
}

// Pressed from the keyboard, the clear button leaves the keyboard in the box, not on whatever
// comes after the button that hides.
TEST(SearchBox, ClearedFromTheKeyboardTheFocusStaysInTheBox) {
  QWidget host;
  auto* col = new QVBoxLayout(&host);
  auto* box = new SearchInput(QStringLiteral("搜索 Tag"), QString(), &host);
  auto* after = new QPushButton(QStringLiteral("关闭单文件编辑"), &host);
  col->addWidget(box);
  col->addWidget(after);
  host.show();
  host.activateWindow();
  // Keyboard focus is only given within the active window, so the test stops if the window never
  // becomes active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  SmallIconButton* clear = child<SmallIconButton>(box, "searchClear");
  // Each key is tried in turn on the same box, so every pass types the text again before pressing
  // it.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    box->input()->setFocus();
    QTest::keyClicks(box->input(), QStringLiteral("patient"));
    ASSERT_TRUE(clear->isVisible());
    clear->setFocus();
    QTest::keyClick(clear, key);
    EXPECT_TRUE(box->input()->text().isEmpty()) << key;
    EXPECT_FALSE(clear->isVisible()) << key;
    EXPECT_EQ(QApplication::focusWidget(), box->input()) << key;
  }
}

}  // namespace
}  // namespace selvane::ui
