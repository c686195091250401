#include "ui/ui_components.h"

#include <functional>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "find_child.h"
#include "ui/source_preview_ui.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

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

// A keyword too long for its column breaks between its words, never inside one, and what is
// copied or read out stays the keyword itself.
TEST(TextHelpers, AKeywordBreaksOnlyAtItsWordsBoundaries) {
  const QChar zw(0x200b);
  const struct {
    const char* keyword;
    QStringList words;
  } cases[] = {
      {"FileMetaInformationGroupLength", {"File", "Meta", "Information", "Group", "Length"}},
      {"SOPInstanceUID", {"SOP", "Instance", "UID"}},
      {"PatientID", {"Patient", "ID"}},
      {"Rows", {"Rows"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    const QString shown = keywordWithBreaks(QString::fromLatin1(c.keyword));
    EXPECT_EQ(shown.split(zw), c.words) << c.keyword;
    EXPECT_EQ(QString(shown).remove(zw), QString::fromLatin1(c.keyword));
  }
  // The output tag page's keyword column: 200 px less its padding, two lines of 12 px text.
  const QString keyword = QStringLiteral("FileMetaInformationGroupLength");
  const QFont font = pixelFont(12);
  const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("FileMetaInformationGroupLengt"));
  ASSERT_LT(width, QFontMetrics(font).horizontalAdvance(keyword)) << "the column must be too narrow for the keyword";
  const QStringList lines = wrappedValueLines(keywordWithBreaks(keyword), font, width, 2);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(QString(lines[0]).remove(zw), QStringLiteral("FileMetaInformationGroup"));
  EXPECT_EQ(QString(lines[1]).remove(zw), QStringLiteral("Length"));
}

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
  const spinner* spin = child<spinner>(&button, "spinner");
  ASSERT_NE(spin, nullptr);
  button.setSpinning(true, QStringLiteral("available-update"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return spin->angle() > 0.0; }, 5000));
  const qreal before = spin->angle();
  EXPECT_GT(before, 0.0);
  button.setSpinning(true, QStringLiteral("available-update"));  // the next sync
  EXPECT_GE(spin->angle(), before);
  button.setSpinning(false, QStringLiteral("available-update"));
  EXPECT_EQ(spin->angle(), 0.0);
}

TEST(SearchBox, ClearButtonShowsOnlyWithTextAndClearsLikeEscape) {
  SearchInput box(QStringLiteral("搜索文件"), QStringLiteral("文件名"));
  box.show();
  QSignalSpy edited(&box, &SearchInput::edited);
  SmallIconButton* clear = child<SmallIconButton>(&box, "searchClear");
  ASSERT_NE(clear, nullptr);
  EXPECT_FALSE(clear->isVisible());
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
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  SmallIconButton* clear = child<SmallIconButton>(box, "searchClear");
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

// ---- searchable combo box, switch, enter transition ---------------------------------------------

const std::vector<std::string> tagChoiceTexts = {
    "患者姓名 · PatientName  (00100010)",
    "患者编号 · PatientID  (00100020)",
    "检查日期 · StudyDate  (00080020)",
};

// Types as a keyboard would, Chinese text included (an input method hands over whole strings).
void type(QWidget* into, const QString& typed) {
  for (const QChar c : typed) QTest::sendKeyEvent(QTest::Click, into, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

TEST(SearchableComboBox, TypingFiltersByNameKeywordOrTagNumberInAnyCase) {
  SearchableCombo box(QStringLiteral("选择并搜索 Tag"));
  box.show();
  box.sync(tagChoiceTexts, "");
  EXPECT_EQ(box.accessibleName(), QStringLiteral("选择并搜索 Tag"));
  const struct {
    const char* typed;
    int offered;
  } cases[] = {{"patient", 2}, {"PATIENTID", 1}, {"检查", 1}, {"0008", 1}, {"00100", 2}, {"  (0010", 2}, {"mr", 0}};
  for (const auto& c : cases) {
    box.setFocus();
    box.lineEdit()->clear();
    type(&box, QString::fromUtf8(c.typed));
    EXPECT_EQ(box.offered().size(), c.offered) << c.typed;
    // What the box's popup offers is the same filter.
    EXPECT_EQ(box.completer()->completionCount(), c.offered) << c.typed;
  }
}

// On X the offers' popup takes the keyboard with a grab, which takes the window's focus away and
// gives it back; told, each is heard as the window activated again, not as the field typed in.
TEST(SearchableComboBox, TypingAndPickingIsHeardWithoutTheWindowActivatedAgain) {
  QWidget window;
  auto* box = new SearchableCombo(QStringLiteral("选择并搜索 Tag"), &window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  box->sync(tagChoiceTexts, "");
  accessibleEvents events;
  if (!accessibleEvents::live()) GTEST_SKIP() << "no accessibility bridge on this platform";
  box->setFocus();
  QTest::keyClicks(box, QStringLiteral("pat"));
  QAbstractItemView* popup = box->completer()->popup();
  ASSERT_TRUE(popup->isVisible());
  QTest::qWait(600);  // past the time the platform waits before telling a lost focus
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  QTest::qWait(300);
  ASSERT_FALSE(popup->isVisible());
  EXPECT_TRUE(window.isActiveWindow());
  for (const auto& e : events.of(QAccessible::StateChanged)) {
    EXPECT_NE(e.object, &window) << "the window is told as activated again";
  }
  // The reader was on the offer; it is told the box again, which now holds the pick.
  const auto focused = events.of(QAccessible::Focus);
  ASSERT_FALSE(focused.empty());
  EXPECT_EQ(focused.back().object, box->lineEdit());
  EXPECT_EQ(box->lineEdit()->text(), QString::fromStdString(tagChoiceTexts[0]));
}

TEST(SearchableComboBox, OnlyAPickChangesTheBoundValue) {
  QWidget window;
  auto* box = new SearchableCombo(QStringLiteral("选择并搜索 Tag"), &window);
  auto* other = new QLineEdit(&window);
  other->move(0, 60);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  box->sync(tagChoiceTexts, "");
  QSignalSpy picks(box, &SearchableCombo::picked);

  // The full text of a choice, typed and confirmed, is still typed text, left for the window to
  // refuse; Escape puts the bound text back.
  box->setFocus();
  type(box, QString::fromStdString(tagChoiceTexts[1]));
  QAbstractItemView* popup = box->completer()->popup();
  if (popup->isVisible()) QTest::keyClick(popup, Qt::Key_Return);
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(picks.count(), 0);
  EXPECT_EQ(box->lineEdit()->text(), QString::fromStdString(tagChoiceTexts[1])) << "the typed text stays";
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_EQ(box->lineEdit()->text(), QString()) << "the bound text is put back";

  // A pick from the filtered offer answers the choice's place in the whole list.
  QTest::keyClicks(box, QStringLiteral("studydate"));
  ASSERT_TRUE(popup->isVisible());
  QTest::keyClick(popup, Qt::Key_Down);
  QTest::keyClick(popup, Qt::Key_Return);
  ASSERT_EQ(picks.count(), 1);
  EXPECT_EQ(picks[0].at(0).toInt(), 2);
  EXPECT_EQ(picks[0].at(1).toString(), QString::fromStdString(tagChoiceTexts[2]));

  // The screen has taken the pick; text typed afterwards stays while the box has the focus and
  // gives way to the bound text when the focus leaves.
  box->sync(tagChoiceTexts, tagChoiceTexts[2]);
  EXPECT_EQ(box->currentIndex(), 2);
  QTest::keyClicks(box, QStringLiteral("x"));
  box->sync(tagChoiceTexts, tagChoiceTexts[2]);
  EXPECT_TRUE(box->lineEdit()->text().endsWith(QLatin1Char('x')));
  other->setFocus();
  EXPECT_EQ(box->lineEdit()->text(), QString::fromStdString(tagChoiceTexts[2]));
  EXPECT_EQ(picks.count(), 1);

  // A bound text outside the choices (a tag that is not editable) is shown as it stands.
  box->sync({tagChoiceTexts[0]}, "行数 · Rows  (00280010)");
  EXPECT_EQ(box->currentIndex(), -1);
  EXPECT_EQ(box->lineEdit()->text(), QStringLiteral("行数 · Rows  (00280010)"));
}

// A message is heard once as it comes and never empty: shown and given its text in one go (the
// usual sync: shown, then its text set), a new text while shown, a text set while hidden and
// shown later; cleared it hides, and the keyboard on it hears a new text as its name changing.
TEST(AlertLabelTest, EachMessageIsToldOnceAndNeverEmpty) {
  accessibleEvents events;
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* other = new QPushButton(QStringLiteral("其他"), &window);
  auto* alert = new AlertLabel(12, &window);
  layout->addWidget(other);
  layout->addWidget(alert);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_FALSE(alert->isVisible()) << "nothing to say yet";

  const auto settle = [] { QTest::qWait(10); };  // a turn of the event loop between steps
  struct step {
    const char* what;
    std::function<void()> act;
    QStringList told;
  };
  const QString first = QStringLiteral("无法读取"), second = QStringLiteral("文件已改变");
  for (const step& s : std::initializer_list<step>{
           {"shown, then its text",
            [&] {
              alert->setVisible(true);
              alert->setMessage(first);
            },
            {first}},
           {"a new text while shown", [&] { alert->setMessage(second); }, {second}},
           {"the same text again", [&] { alert->setMessage(second); }, {}},
           {"cleared", [&] { alert->setMessage(QString()); }, {}},
           {"hidden, then a text",
            [&] {
              alert->setVisible(false);
              alert->setMessage(first);
            },
            {}},
           {"shown with it", [&] { alert->setVisible(true); }, {first}},
           {"hidden and cleared, then shown empty",
            [&] {
              alert->hide();
              alert->setMessage(QString());
              alert->show();
            },
            {}},
       }) {
    events.clear();
    s.act();
    settle();
    EXPECT_FALSE(alert->isVisible() && alert->text().isEmpty()) << s.what;
    if (accessibleEvents::live()) {
      EXPECT_EQ(events.notificationsShown(), s.told) << s.what;
    }
  }

  alert->setMessage(first);
  settle();
  alert->setFocus(Qt::TabFocusReason);
  events.clear();
  alert->setMessage(second);
  settle();
  if (accessibleEvents::live()) {
    EXPECT_EQ(events.notificationsShown(), QStringList{}) << "held by the keyboard: not told twice";
    ASSERT_FALSE(events.of(QAccessible::NameChanged).empty());
    EXPECT_EQ(events.of(QAccessible::NameChanged).back().name, second);
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(alert)->role(), QAccessible::Notification);
}

TEST(SwitchButton, TogglesOnlyByTheUserAndNotWhileDisabled) {
  Switch toggle(QStringLiteral("启用 PatientName"));
  toggle.show();
  QSignalSpy clicks(&toggle, &QAbstractButton::clicked);
  EXPECT_EQ(toggle.accessibleName(), QStringLiteral("启用 PatientName"));
  EXPECT_TRUE(toggle.focusPolicy() & Qt::TabFocus);

  toggle.sync(true);
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_EQ(clicks.count(), 0) << "the workspace's state is not a user's toggle";

  QTest::mouseClick(&toggle, Qt::LeftButton);
  ASSERT_EQ(clicks.count(), 1);
  EXPECT_FALSE(clicks[0].at(0).toBool());
  toggle.setFocus();
  QTest::keyClick(&toggle, Qt::Key_Space);
  ASSERT_EQ(clicks.count(), 2);
  EXPECT_TRUE(clicks[1].at(0).toBool());

  toggle.setEnabled(false);
  QTest::mouseClick(&toggle, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 2);
  EXPECT_TRUE(toggle.isChecked());
}

TEST(EnterTransitionHolder, EntersFromBelowAndSettlesInPlace) {
  auto* content = new QLabel(QStringLiteral("01"));
  EnterTransition holder(content, 8, 180);
  holder.resize(200, 40);
  holder.show();
  holder.play();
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
