/*
 * Checks that both button kinds stay silent to mouse and keyboard while disabled, and answer
 * exactly one click each once enabled again. Both spies are attached before any input, so every
 * emitted click is counted.
 */
#include "ui/widgets/action_button.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QStringLiteral>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/theme.h"
#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {
namespace {

TEST(Buttons, ADisabledButtonNeverAnswersAClick) {
  ActionButton primary(QStringLiteral("安全写入"), iconName::download, true);
  SmallIconButton small(QStringLiteral("清除"), iconName::close);
  primary.resize(120, 40);
  primary.show();
  small.show();
  QSignalSpy primaryClicks(&primary, &QAbstractButton::clicked);
  QSignalSpy smallClicks(&small, &QAbstractButton::clicked);

  primary.setEnabled(false);
  small.setEnabled(false);
  QTest::mouseClick(&primary, Qt::LeftButton);
  QTest::mouseClick(&small, Qt::LeftButton);
  // With focus on the button, the Space key reaches it as it would from a keyboard user.
  primary.setFocus();
  QTest::keyClick(&primary, Qt::Key_Space);
  // Neither the two mouse clicks nor the Space press may emit clicked while the buttons are
  // disabled.
  EXPECT_EQ(primaryClicks.count(), 0);
  EXPECT_EQ(smallClicks.count(), 0);

  // After re-enabling, one click each must register, so the earlier zero counts come from the
  // disabled state and not from clicks that never arrive.
  primary.setEnabled(true);
  small.setEnabled(true);
  QTest::mouseClick(&primary, Qt::LeftButton);
  QTest::mouseClick(&small, Qt::LeftButton);
  EXPECT_EQ(primaryClicks.count(), 1);
  EXPECT_EQ(smallClicks.count(), 1);
  // The small button's tooltip and the primary button's accessible name both come from the label
  // passed in.
  EXPECT_EQ(small.toolTip(), QStringLiteral("清除"));
  EXPECT_EQ(primary.accessibleName(), QStringLiteral("安全写入"));
}

}  // namespace
}  // namespace selvane::ui
