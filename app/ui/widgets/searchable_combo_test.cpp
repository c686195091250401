#include "ui/widgets/searchable_combo.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QChar>
#include <QCompleter>
#include <QLatin1Char>
#include <QLineEdit>
#include <QSignalSpy>
#include <QString>
#include <QStringLiteral>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_events.h"

namespace selvane::ui {
namespace {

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

}  // namespace
}  // namespace selvane::ui
