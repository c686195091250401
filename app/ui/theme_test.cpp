#include "ui/theme.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

namespace selvane::ui {
namespace {

TEST(LineIcons, EveryDrawingParsesAndABrokenOneDoesNot) {
  for (int i = 0; i < static_cast<int>(iconName::count); ++i) {
    const lineIcon& drawn = lineIconOf(static_cast<iconName>(i));
    // Drawn in the asked colour: some pixel carries it (an icon that failed to load draws none).
    const QImage image = drawn.pixmap(96, accentColor()).toImage();
    bool coloured = false;
    for (int y = 0; y < image.height() && !coloured; ++y) {
      for (int x = 0; x < image.width() && !coloured; ++x) {
        const QColor c = image.pixelColor(x, y);
        coloured = c.alpha() == 255 && c.rgb() == accentColor().rgb();
      }
    }
    EXPECT_TRUE(coloured) << i;
  }
  EXPECT_FALSE(outlineIcon("<path d=\"M0 0\"").has_value());
  EXPECT_EQ(navigationItems()[1].label, QStringLiteral("编辑规则"));
}

}  // namespace
}  // namespace selvane::ui
