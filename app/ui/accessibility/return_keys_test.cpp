/*
 * Checks the Return and Enter handling that the shared buttons install, using real key events on
 * shown windows: the first test drives each kind of button the screens use, plus the row button
 * over a list, through Return and keypad Enter, a held repeat and Ctrl; the second checks that
 * line edits, check boxes and a QDialog's buttons keep Qt's own answers. Each button's clicked
 * signal is counted between keys, so a second click from the filter and the button together would
 * show as a count of two.
 */
#include "ui/accessibility/return_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringLiteral>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "list_with_drawn_buttons.h"
#include "ui/accessibility/row_button.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/page_tab_list.h"
#include "ui/widgets/plain_button.h"
#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {
namespace {

// Return and Enter press the focused button of every kind the screens use, once each, also where
// no dialog would take them: a held key presses once, as Space does.
TEST(ReturnKey, PressesTheFocusedButtonOfEveryKindOutsideADialog) {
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

  // This spy is never cleared, so it adds up over the loop: the row button is pressed once by
  // Return and once by Enter, which makes the two checked at the end.
  QSignalSpy rowPressed(w.button, &RowButton::pressedOn);
  const std::pair<QAbstractButton*, const char*> buttons[] = {
      {action, "action"}, {small, "small icon"}, {plain, "plain"}, {navigation, "navigation"}, {w.button, "row"}};
  for (const auto& [button, name] : buttons) {
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // Keypad Enter arrives with KeypadModifier set; the filter masks that modifier out, so it must
    // still count as a bare press.
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
      clicked.clear();
      button->setFocus();
      ASSERT_EQ(QApplication::focusWidget(), button) << name;
      // keyClick sends both press and release; only the press is acted on, so one click is
      // expected.
      QTest::keyClick(button, key, modifiers);
      EXPECT_EQ(clicked.count(), 1) << name << " " << key;
      // The last argument marks the event as auto-repeated; the filter takes it and does not
      // click, which is how a held key stays at one press.
      QKeyEvent held(QEvent::KeyPress, key, modifiers, QString(), true);
      QApplication::sendEvent(button, &held);
      EXPECT_EQ(clicked.count(), 1) << name << " " << key << ": a held key presses once";
      // Control falls outside the masked modifiers, so the filter passes the key on and nothing
      // clicks it.
      QTest::keyClick(button, key, modifiers | Qt::ControlModifier);
      EXPECT_EQ(clicked.count(), 1) << name << " " << key << ": Ctrl+Return is not a press";
    }
  }
  // Two keys, Return and Enter, each pressing the row button once, give 2.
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
  smallIconButton(QStringLiteral("关闭"), iconName::close, &host);  // the shared buttons install it
  host.show();
  host.activateWindow();
  // Key events and focus need the window to be the active one first.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  QSignalSpy returned(line, &QLineEdit::returnPressed);
  line->setFocus();
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_EQ(returned.count(), 1);
  check->setFocus();
  QTest::keyClick(check, Qt::Key_Return);
  // A QCheckBox is neither a push, tool nor row button, so the filter leaves Return to it, and it
  // does not toggle.
  EXPECT_FALSE(check->isChecked());

  QDialog dialog;
  auto* rows = new QVBoxLayout(&dialog);
  auto* field = new QLineEdit(&dialog);
  auto* other = new QPushButton(QStringLiteral("other"), &dialog);
  auto* save = new QPushButton(QStringLiteral("save"), &dialog);
  // A default push button is skipped by the filter, leaving Return to the QDialog.
  save->setDefault(true);
  for (QWidget* w : std::initializer_list<QWidget*>{field, other, save}) rows->addWidget(w);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QSignalSpy saved(save, &QPushButton::clicked);
  QSignalSpy pressed(other, &QPushButton::clicked);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Return);
  // The QDialog answers Return from a field by clicking its default button.
  EXPECT_EQ(saved.count(), 1) << "Return in a field presses the default button";
  other->setFocus();
  QTest::keyClick(other, Qt::Key_Return);
  // A push button inside a QDialog is auto-default, so the filter passes Return to the dialog,
  // which presses the focused button; a count of one shows the filter did not click it as well.
  EXPECT_EQ(pressed.count(), 1) << "Return on a dialog's button presses that one, once";
  // The save button stays at its earlier single press while another button has the focus.
  EXPECT_EQ(saved.count(), 1);
}

}  // namespace
}  // namespace selvane::ui
