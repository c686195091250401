/*
 * Tests the keyboard paths of keyboard_focus. The Tab keys leave a row table while the arrow keys
 * move inside it. RowButton presses its row on Return, Enter and Space, is the Tab stop after its
 * list, and is a named button for a screen reader. The application-wide Return filter presses a
 * focused button once and leaves line edits, check boxes and dialogs as Qt handles them. The
 * fixtures put a view between two push buttons in an active window, so each focus move can be
 * checked as landing on "before", the view, its button or "after".
 */
#include "ui/keyboard_focus.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "accessible_tree.h"
#include "ui/ui_components.h"

namespace selvane::ui {
namespace {

// A view between two buttons in a shown, active window.
struct viewBetweenButtons {
  // Each widget joins the host's focus chain when it is parented. Parenting in this order makes
  // the Tab order before, view, after.
  explicit viewBetweenButtons(QAbstractItemView* made) : view(made) {
    auto* col = new QVBoxLayout(&host);
    before = new QPushButton(QStringLiteral("before"), &host);
    col->addWidget(before);
    view->setParent(&host);
    col->addWidget(view);
    after = new QPushButton(QStringLiteral("after"), &host);
    col->addWidget(after);
  }
  // Key clicks and focusWidget need an active window. Returns false on timeout, so callers ASSERT
  // it.
  bool show() {
    host.resize(400, 400);
    host.show();
    host.activateWindow();
    return QTest::qWaitForWindowActive(&host);
  }
  QWidget host;
  QPushButton* before = nullptr;
  QAbstractItemView* view;
  QPushButton* after = nullptr;
};

// Each cell's text is "r<row>c<column>", and `parent` owns the model.
QStandardItemModel* rowsOf(int rows, int columns, QObject* parent) {
  auto* model = new QStandardItemModel(rows, columns, parent);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) model->setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
  }
  return model;
}

TEST(TableKeys, TheTabKeysLeaveARowTableAndTheArrowsMoveInsideIt) {
  QStandardItemModel model(3, 2);
  // The rows model is parented to the stack model `model`, so it is freed when the test ends.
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
  // Every case starts with the focus in the view on row 1. The key goes to focusWidget, where a
  // real key press would land.
  for (const auto& c : cases) {
    w.view->setFocus();
    w.view->setCurrentIndex(w.view->model()->index(1, 0));
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    EXPECT_EQ(QApplication::focusWidget(), std::string_view(c.to) == "after" ? w.after : w.before)
        << c.key << " " << c.modifiers;
    // Leaving the table by Tab must not move its current index.
    EXPECT_EQ(w.view->currentIndex(), w.view->model()->index(1, 0)) << "the current row stays";
  }
  w.view->setFocus();
  w.view->setCurrentIndex(w.view->model()->index(1, 0));
  // From (1,0), Down then Right gives (2,1), and the focus stays in the view.
  QTest::keyClick(w.view, Qt::Key_Down);
  QTest::keyClick(w.view, Qt::Key_Right);
  EXPECT_EQ(w.view->currentIndex(), w.view->model()->index(2, 1));
  EXPECT_EQ(QApplication::focusWidget(), w.view);
}

// A list whose rows 0 and 2 draw a button at their right end; row 2's cannot be pressed.
struct listWithDrawnButtons : viewBetweenButtons {
  // Row 1 gets an empty rectangle, so it has no button. The others get a 50×12 rectangle 60 px
  // left of the row's right edge and 2 px below its top; a row whose right edge is 380 gets x 320
  // to 369. The label is "编辑 r<row>", and row 2's button is disabled.
  listWithDrawnButtons() : viewBetweenButtons(new QListView) {
    view->setModel(rowsOf(3, 1, view));
    button = new RowButton(view, {[](const QRect& row, const QModelIndex& at) {
                                    return at.row() == 1 ? QRect() : QRect(row.right() - 60, row.top() + 2, 50, 12);
                                  },
                                  [](const QModelIndex& at) { return QStringLiteral("编辑 r%1").arg(at.row()); },
                                  [](const QModelIndex& at) { return at.row() != 2; }});
  }
  // Sets the focus first, then the current row, which RowButton follows through currentChanged.
  void goTo(int row) {
    view->setFocus();
    view->setCurrentIndex(view->model()->index(row, 0));
  }
  RowButton* button = nullptr;
};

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
  // On row 1, RowButton finds no button and leaves the key to the view. On row 2, the key is
  // consumed while the button is disabled, so no signal comes.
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
  // Return on the buttonless row reaches the view, which emits activated once.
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
  // The button's centre, mapped into the view, lies inside the viewport, over the drawn button.
  EXPECT_TRUE(w.view->viewport()->geometry().contains(w.view->mapFromParent(w.button->geometry().center())));
  // Tab from the view reaches the button because the constructor set the Tab order from view to
  // button.
  QTest::keyClick(w.view, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.button);
  // Space on the focused button clicks it, and the click emits pressedOn with row 0.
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
  // The search starts at the host, because the button is a sibling of the view and not inside it.
  ASSERT_NE(found, nullptr);
  ASSERT_NE(found->actionInterface(), nullptr);
  pressed.clear();
  found->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // The press action animates a click, so the signal comes later and is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pressed.count() == 1; }));  // an animated click
  EXPECT_EQ(pressed.front().at(0).toInt(), 0);

  // A row without one: Tab leaves the list; one that cannot be pressed now is no Tab stop.
  for (int row : {1, 2}) {
    // Row 1's button is hidden and row 2's is disabled, so in both cases Tab goes straight to
    // "after".
    w.goTo(row);
    QTest::keyClick(w.view, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.after) << row;
  }
  w.goTo(2);
  // On row 2 the button keeps its label while disabled.
  EXPECT_EQ(w.button->accessibleName(), QStringLiteral("编辑 r2"));
  EXPECT_FALSE(w.button->isEnabled());
}

// Return and Enter press the focused button of every kind the screens use, once each, also where
// no dialog would take them: a held key presses once, as Space does.
TEST(ReturnKey, PressesTheFocusedButtonOfEveryKindOutsideADialog) {
  // Four more kinds of button are added below the list, beside the row button, and each is checked
  // below.
  listWithDrawnButtons w;
  auto* action = actionButton(QStringLiteral("编辑 PatientID"), iconName::edit, false, &w.host);
  auto* small = smallIconButton(QStringLiteral("清除"), iconName::close, &w.host);
  QPushButton* plain = plainButton(QStringLiteral("查看完整值"), &w.host);
  auto* navigation = new QPushButton(QStringLiteral("导航：文件"), &w.host);
  markCurrent(navigation, false);
  for (QWidget* b : std::initializer_list<QWidget*>{action, small, plain, navigation}) w.host.layout()->addWidget(b);
  ASSERT_TRUE(w.show());
  w.goTo(0);
  ASSERT_TRUE(w.button->isVisible());

  QSignalSpy rowPressed(w.button, &RowButton::pressedOn);
  const std::pair<QAbstractButton*, const char*> buttons[] = {
      {action, "action"}, {small, "small icon"}, {plain, "plain"}, {navigation, "navigation"}, {w.button, "row"}};
  for (const auto& [button, name] : buttons) {
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // Return is sent plain and Enter with the keypad modifier, as a keypad sends it. The filter
    // ignores only that modifier bit.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
      clicked.clear();
      button->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), button) << name;
      QTest::keyClick(button, key, modifiers);
      EXPECT_EQ(clicked.count(), 1) << name << " " << key;
      // An auto-repeat press is consumed without a click.
      QKeyEvent held(QEvent::KeyPress, key, modifiers, QString(), true);
      QApplication::sendEvent(button, &held);
      EXPECT_EQ(clicked.count(), 1) << name << " " << key << ": a held key presses once";
      // Any other modifier makes the filter pass the key on, so no click follows.
      QTest::keyClick(button, key, modifiers | Qt::ControlModifier);
      EXPECT_EQ(clicked.count(), 1) << name << " " << key << ": Ctrl+Return is not a press";
    }
  }
  // The row button was clicked twice, once by Return and once by Enter, and each click emits
  // pressedOn.
  EXPECT_EQ(rowPressed.count(), 2) << "the row's button presses its row";
}

// Only a focused button takes Return: a line edit keeps its own, a check box is not toggled, and
// a dialog's buttons and default button answer as Qt's dialogs do.
TEST(ReturnKey, LeavesEveryOtherReturnAsItWas) {
  QWidget host;
  auto* col = new QVBoxLayout(&host);
  auto* line = new QLineEdit(&host);
  auto* check = new QCheckBox(QStringLiteral("check"), &host);
  col->addWidget(line);
  col->addWidget(check);
  // The returned button is unused; making it installs the Return filter, per the comment on this
  // line.
  smallIconButton(QStringLiteral("关闭"), iconName::close, &host);  // the shared buttons install it
  host.show();
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  QSignalSpy returned(line, &QLineEdit::returnPressed);
  line->setFocus();
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_EQ(returned.count(), 1);
  check->setFocus();
  // A check box is not a push, tool or row button, so the filter leaves Return to it and it is not
  // toggled.
  QTest::keyClick(check, Qt::Key_Return);
  EXPECT_FALSE(check->isChecked());

  QDialog dialog;
  auto* rows = new QVBoxLayout(&dialog);
  auto* field = new QLineEdit(&dialog);
  auto* other = new QPushButton(QStringLiteral("other"), &dialog);
  auto* save = new QPushButton(QStringLiteral("save"), &dialog);
  // Push buttons in a QDialog are auto-default, so the filter leaves them to the dialog, which
  // presses each one just once.
  save->setDefault(true);
  for (QWidget* w : std::initializer_list<QWidget*>{field, other, save}) rows->addWidget(w);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QSignalSpy saved(save, &QPushButton::clicked);
  QSignalSpy pressed(other, &QPushButton::clicked);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(saved.count(), 1) << "Return in a field presses the default button";
  other->setFocus();
  QTest::keyClick(other, Qt::Key_Return);
  EXPECT_EQ(pressed.count(), 1) << "Return on a dialog's button presses that one, once";
  // Return on "other" pressed only that button, not the default one.
  EXPECT_EQ(saved.count(), 1);
}

}  // namespace
}  // namespace selvane::ui
