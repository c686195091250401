// The editor's pane in the window: the field list's search, the value checked on every keystroke
// and the lock of an unstaged change.
#include "ui/single_file/single_file_editor_pane.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringLiteral>
#include <QTest>
#include <gtest/gtest.h>

#include "single_file_dialog_parts.h"
#include "ui/single_file/single_field_model.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {
namespace {

// Each query's expected tags are listed in the model's row order, and the footer counts the shown
// fields out of the 4 in the file, with none staged.
TEST_F(SingleFileDialogTest, SearchFindsPartOfATagButNoTagNotation) {
  open();
  const struct {
    const char* query;
    std::vector<const char*> shown;
  } cases[] = {
      {"0010", {"00100010", "00100020", "00280010"}},  // a part of the tag number
      {"patientname", {"00100010"}},                   // the keyword, in any case
      {"doe^jane", {"00100010"}},                      // the value
      {" cs ", {"00080060"}},                          // the VR, the query trimmed
      {"(0010,0010)", {}},                             // no tag-number fallback
      {"", {"00080060", "00100010", "00100020", "00280010"}},
  };
  SearchInput* search = d().fieldSearch();
  for (const auto& c : cases) {
    // The previous case's query is cleared before the next one is typed, so queries do not pile
    // up; the clear button is clicked only when it is visible.
    if (selvane::testing::child<SmallIconButton>(search, "searchClear")->isVisible())
      QTest::mouseClick(selvane::testing::child<SmallIconButton>(search, "searchClear"), Qt::LeftButton);
    QTest::keyClicks(search->input(), QString::fromUtf8(c.query));
    sync();
    std::vector<std::string> tags;
    for (int i = 0; i < d().fieldModel()->rowCount(); ++i) {
      tags.push_back(bytes(d().fieldModel()->index(i).data(SingleFieldModel::tagRole).toString()));
    }
    EXPECT_EQ(tags, std::vector<std::string>(c.shown.begin(), c.shown.end())) << c.query;
    // For "0010" three of the four fields match, so the footer reads "3 / 4 个标签 · 0 项待保存".
    EXPECT_EQ(d().label("footer")->text(), QStringLiteral("%1 / 4 个标签 · 0 项待保存").arg(c.shown.size())) << c.query;
  }
  // The last case left the search empty, so "patient" is a fresh query; the second shown row's key
  // starts with 1, its position among the shown rows, not among all four fields.
  QTest::keyClicks(search->input(), QStringLiteral("patient"));
  sync();
  EXPECT_EQ(d().fieldModel()->index(1).data(SingleFieldModel::keyRole).toString(), QStringLiteral("1:00100020"))
      << "keys count positions among the shown fields";
}

// 00280010 is read-only and has no edit button; 00100010 is then walked through a refused value, a
// valid one, an undo and a stage.
TEST_F(SingleFileDialogTest, LiveValidationAndTheLockOfAnUnstagedChange) {
  open();
  clickEdit("00280010");
  EXPECT_TRUE(w->singleEdit.selected.empty()) << "a read-only field has no edit button";
  clickEdit("00100010");
  ASSERT_EQ(w->singleEdit.selected, "00100010");
  EXPECT_EQ(d().label("detailKeyword")->text(), QStringLiteral("PatientName"));
  EXPECT_EQ(d().label("detailMeta")->text(), QStringLiteral("00100010 · VR PN · VM 1"));
  EXPECT_EQ(d().originalBox()->toPlainText(), QStringLiteral("DOE^JANE"));
  EXPECT_TRUE(d().originalBox()->isReadOnly());
  EXPECT_EQ(d().valueBox()->toPlainText(), QStringLiteral("DOE^JANE"));
  EXPECT_EQ(d().label("validation")->text(), QStringLiteral("通过标签格式校验 · 保存时再次校验"));
  EXPECT_FALSE(d().label("unstagedHint")->isVisible());
  EXPECT_TRUE(d().fieldModel()->editEnabled());

  // Every keystroke is checked: a refused value shows the engine's message and blocks both buttons.
  d().valueBox()->setFocus();
  // Everything is selected so that typing "bad" replaces DOE^JANE instead of being added to it,
  // which the expected value "bad" depends on.
  d().valueBox()->selectAll();
  QTest::keyClicks(d().valueBox(), QStringLiteral("bad"));
  sync();
  EXPECT_EQ(w->singleEdit.value, "bad");
  EXPECT_EQ(d().label("validation")->text(), QStringLiteral("值不符合 VR 规则"));
  EXPECT_EQ(d().label("validation")->property("tone").toString(), QStringLiteral("danger"));
  EXPECT_FALSE(d().button("stageButton")->isEnabled());
  EXPECT_FALSE(d().button("saveButton")->isEnabled());
  EXPECT_TRUE(d().label("unstagedHint")->isVisible());
  // While the chosen field holds an unstaged change, the model turns off every edit button and
  // choose returns early, so the click on 00100020 below leaves the selection unchanged.
  EXPECT_FALSE(d().fieldModel()->editEnabled()) << "every field's edit button is disabled";
  clickEdit("00100020");
  EXPECT_EQ(w->singleEdit.selected, "00100010") << "another field cannot be chosen now";

  // Three backspaces erase "bad", so the box holds exactly "NEW" afterwards.
  QTest::keyClick(d().valueBox(), Qt::Key_Backspace);
  QTest::keyClick(d().valueBox(), Qt::Key_Backspace);
  QTest::keyClick(d().valueBox(), Qt::Key_Backspace);
  QTest::keyClicks(d().valueBox(), QStringLiteral("NEW"));
  sync();
  EXPECT_EQ(w->singleEdit.value, "NEW");
  EXPECT_EQ(d().label("validation")->property("tone").toString(), QStringLiteral("success"));
  EXPECT_TRUE(d().button("stageButton")->isEnabled());
  // Save is enabled by the valid change alone, even though nothing has been staged yet.
  EXPECT_TRUE(d().button("saveButton")->isEnabled()) << "a valid change alone may be saved";

  // Undo lifts the lock; so does staging.
  click(d().button("undoButton"));
  EXPECT_EQ(d().valueBox()->toPlainText(), QStringLiteral("DOE^JANE"));
  EXPECT_FALSE(d().label("unstagedHint")->isVisible());
  EXPECT_TRUE(d().fieldModel()->editEnabled());
  type(QStringLiteral("NEW"));
  EXPECT_FALSE(d().fieldModel()->editEnabled());
  // Staging lifts the lock, marks the row as staged and raises the footer's count to one staged
  // value.
  click(d().button("stageButton"));
  EXPECT_TRUE(d().fieldModel()->editEnabled());
  EXPECT_FALSE(d().label("unstagedHint")->isVisible());
  EXPECT_TRUE(d().fieldModel()->index(rowOf("00100010")).data(SingleFieldModel::stagedRole).toBool());
  EXPECT_EQ(d().label("footer")->text(), QStringLiteral("4 / 4 个标签 · 1 项待保存"));
  clickEdit("00100020");
  EXPECT_EQ(w->singleEdit.selected, "00100020");
  EXPECT_EQ(d().valueBox()->toPlainText(), QStringLiteral("P-1"));
  EXPECT_TRUE(d().button("saveButton")->isEnabled()) << "staged values may be saved with nothing changed here";
}

}  // namespace
}  // namespace selvane::ui
