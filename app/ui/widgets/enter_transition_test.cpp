/*
 * Plays the transition on a shown holder and checks its first frame and its settled end.
 */
#include "ui/widgets/enter_transition.h"

#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QStringLiteral>
#include <QTest>
#include <gtest/gtest.h>

namespace selvane::ui {
namespace {

TEST(EnterTransitionHolder, EntersFromBelowAndSettlesInPlace) {
  auto* content = new QLabel(QStringLiteral("01"));
  EnterTransition holder(content, 8, 180);
  holder.resize(200, 40);
  holder.show();
  holder.play();
  // play places the content at progress 0 immediately, so before any tick it is the full offset
  // down and fully transparent.
  EXPECT_EQ(content->y(), 8);
  const auto* fade = qobject_cast<QGraphicsOpacityEffect*>(content->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_EQ(fade->opacity(), 0.0);
  // Settled: in place and no longer faded.
  EXPECT_TRUE(QTest::qWaitFor([&] { return content->graphicsEffect() == nullptr; }, 10000));
  EXPECT_EQ(content->geometry(), holder.rect());
}

}  // namespace
}  // namespace selvane::ui
