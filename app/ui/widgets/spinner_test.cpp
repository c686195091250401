/*
 * Checks that asking the button to spin again under the same key leaves the angle running forward
 * instead of restarting it, and that stopping puts the angle back to zero.
 */
#include "ui/widgets/spinner.h"

#include <QStringLiteral>
#include <QTest>
#include <gtest/gtest.h>

#include "find_child.h"
#include "ui/theme.h"
#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

TEST(Buttons, ASpinningIconKeepsItsPhaseUnderTheSameKey) {
  SmallIconButton button(QStringLiteral("发现新版本"), iconName::download);
  const spinner* spin = child<spinner>(&button, "spinner");
  ASSERT_NE(spin, nullptr);
  button.setSpinning(true, QStringLiteral("available-update"));
  // Waits up to 5 s for the animation to move past zero before taking the phase.
  ASSERT_TRUE(QTest::qWaitFor([&] { return spin->angle() > 0.0; }, 5000));
  const qreal before = spin->angle();
  EXPECT_GT(before, 0.0);
  button.setSpinning(true, QStringLiteral("available-update"));  // the next sync
  EXPECT_GE(spin->angle(), before);
  button.setSpinning(false, QStringLiteral("available-update"));
  EXPECT_EQ(spin->angle(), 0.0);
}

}  // namespace
}  // namespace selvane::ui
