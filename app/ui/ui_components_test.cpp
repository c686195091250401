#include "ui/ui_components.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace selvane::ui {
namespace {

TEST(TextHelpers, ReadableBytesSwitchesToMegabytesAtOneMebibyte) {
  const struct {
    std::int64_t count;
    const char* shown;
  } cases[] = {{0, "0 KB"}, {1023, "1 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {5452595, "5.2 MB"}};
  for (const auto& c : cases) EXPECT_EQ(readableBytes(c.count), c.shown) << c.count;
}

TEST(TextHelpers, MatchesTrimsLowersAndSearchesTheJoinedFields) {
  const struct {
    const char* query;
    std::vector<std::string_view> fields;
    bool hit;
  } cases[] = {
      {"  CT ", {"ct", "x"}, true},
      {"", {"anything"}, true},
      {" \t", {}, true},
      {"0010,0010 pn", {"0010,0010", "PN", "PatientName"}, true},  // spans two adjacent fields
      {"0010,0010 patientname", {"0010,0010", "PN", "PatientName"}, false},
      {"ÄRZTE", {"ärzte"}, true},  // lower-casing beyond ASCII
      {"患者", {"患者姓名"}, true},
      {"mr", {"CT"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.query, c.fields), c.hit) << c.query;
}

TEST(TextHelpers, ShortValueNamesOnlyTheEmptyValue) {
  EXPECT_EQ(shortValue(""), "空值");
  EXPECT_EQ(shortValue(" "), " ");
  EXPECT_EQ(shortValue("CT"), "CT");
}

TEST(LineIcons, EveryDrawingParsesAndABrokenOneDoesNot) {
  for (int i = 0; i < static_cast<int>(iconName::count_); ++i) {
    const lineIcon& drawn = lineIconOf(static_cast<iconName>(i));
    ASSERT_FALSE(drawn.empty()) << i;
    // Drawn in the asked colour: some pixel carries it.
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
  primary.setFocus();
  QTest::keyClick(&primary, Qt::Key_Space);
  EXPECT_EQ(primaryClicks.count(), 0);
  EXPECT_EQ(smallClicks.count(), 0);

  primary.setEnabled(true);
  small.setEnabled(true);
  QTest::mouseClick(&primary, Qt::LeftButton);
  QTest::mouseClick(&small, Qt::LeftButton);
  EXPECT_EQ(primaryClicks.count(), 1);
  EXPECT_EQ(smallClicks.count(), 1);
  EXPECT_EQ(small.toolTip(), QStringLiteral("清除"));
  EXPECT_EQ(primary.accessibleName(), QStringLiteral("安全写入"));
}

TEST(Buttons, ASpinningIconKeepsItsPhaseUnderTheSameKey) {
  SmallIconButton button(QStringLiteral("发现新版本"), iconName::download);
  button.setSpinning(true, QStringLiteral("available-update"));
  QTest::qWait(120);
  const qreal before = button.angle();
  EXPECT_GT(before, 0.0);
  button.setSpinning(true, QStringLiteral("available-update"));  // the next sync
  EXPECT_GE(button.angle(), before);
  button.setSpinning(false, QStringLiteral("available-update"));
  EXPECT_EQ(button.angle(), 0.0);
}

TEST(SearchBox, ClearButtonShowsOnlyWithTextAndClearsLikeEscape) {
  SearchInput box(QStringLiteral("搜索文件"), QStringLiteral("文件名"));
  box.show();
  QSignalSpy edited(&box, &SearchInput::edited);
  EXPECT_FALSE(box.clearButton()->isVisible());
  EXPECT_EQ(box.clearButton()->toolTip(), QStringLiteral("清除搜索文件"));
  EXPECT_EQ(box.input()->accessibleName(), QStringLiteral("搜索文件"));

  QTest::keyClicks(box.input(), QStringLiteral("ct"));
  EXPECT_TRUE(box.clearButton()->isVisible());
  ASSERT_GE(edited.count(), 1);
  EXPECT_EQ(edited.last().at(0).toString(), QStringLiteral("ct"));

  QTest::mouseClick(box.clearButton(), Qt::LeftButton);
  EXPECT_EQ(edited.last().at(0).toString(), QString());
  EXPECT_TRUE(box.input()->text().isEmpty());
  EXPECT_FALSE(box.clearButton()->isVisible());

  box.sync(QStringLiteral("mr"));  // the bound text, set elsewhere
  EXPECT_TRUE(box.clearButton()->isVisible());
  box.input()->setFocus();
  QTest::keyClick(box.input(), Qt::Key_Escape);
  EXPECT_EQ(edited.last().at(0).toString(), QString());
  EXPECT_TRUE(box.input()->text().isEmpty());
}

}  // namespace
}  // namespace selvane::ui
