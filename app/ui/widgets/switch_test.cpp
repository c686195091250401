/*
 * Checks that sync changes the state without emitting clicked, that a mouse click and Space each
 * toggle the switch and report the new state, and that a disabled switch ignores clicks.
 */
#include "ui/widgets/switch.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QStringLiteral>
#include <QTest>
#include <gtest/gtest.h>

namespace selvane::ui {
namespace {

TEST(SwitchButton, TogglesOnlyByTheUserAndNotWhileDisabled) {
  Switch toggle(QStringLiteral("启用 PatientName"));
  toggle.show();
  QSignalSpy clicks(&toggle, &QAbstractButton::clicked);
  EXPECT_EQ(toggle.accessibleName(), QStringLiteral("启用 PatientName"));
  // StrongFocus includes TabFocus, so the switch is a Tab stop.
  EXPECT_TRUE(toggle.focusPolicy() & Qt::TabFocus);

  toggle.sync(true);
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_EQ(clicks.count(), 0) << "the workspace's state is not a user's toggle";

  QTest::mouseClick(&toggle, Qt::LeftButton);
  ASSERT_EQ(clicks.count(), 1);
  // The click turned the synced on state off, so clicked carries false.
  EXPECT_FALSE(clicks[0].at(0).toBool());
  toggle.setFocus();
  QTest::keyClick(&toggle, Qt::Key_Space);
  ASSERT_EQ(clicks.count(), 2);
  EXPECT_TRUE(clicks[1].at(0).toBool());

  toggle.setEnabled(false);
  QTest::mouseClick(&toggle, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 2);
  // The disabled click left the state Space had set.
  EXPECT_TRUE(toggle.isChecked());
}

}  // namespace
}  // namespace selvane::ui
