// The save choice in the window: reached with a valid unstaged change staged, and waiting while
// the save runs.
#include "ui/single_file/single_file_save_choice_pane.h"

#include <QAbstractButton>
#include <QStringLiteral>
#include <QTest>
#include <gtest/gtest.h>

#include "single_file_dialog_parts.h"
#include "ui/widgets/animated_icon.h"

namespace selvane::ui {
namespace {

TEST_F(SingleFileDialogTest, SaveStagesAValidUnstagedChangeAndOpensTheSaveChoice) {
  open();
  clickEdit("00100020");
  type(QStringLiteral("bad"));
  EXPECT_FALSE(d().button("saveButton")->isEnabled());
  type(QStringLiteral("P-2"));
  click(d().button("saveButton"));
  EXPECT_EQ(w->singleEdit.mode, singleEditMode::save);
  EXPECT_EQ(w->singleEdit.values, (std::map<std::string, std::string>{{"00100020", "P-2"}}));
  EXPECT_EQ(d().shownPane(), QStringLiteral("saveChoicePane"));
  EXPECT_EQ(d().label("title")->text(), QStringLiteral("选择保存方式"));
  EXPECT_EQ(d().label("choiceText")->text(), QStringLiteral("1 个标签即将保存，选择保存位置。"));
  EXPECT_FALSE(d().part("savingRow")->isVisible());

  // The copy's panel is open: every button waits and the spinner turns.
  w->chooseSingleDestination = [](const std::string&, auto) {};
  click(d().button("copyButton"));
  EXPECT_TRUE(w->singleEdit.saving);
  EXPECT_TRUE(d().part("savingRow")->isVisible());
  EXPECT_TRUE(d().part<AnimatedIcon>("savingIcon")->isVisible());
  for (const QAbstractButton* b : {d().button("backButton"), d().button("inPlaceButton"), d().button("copyButton")}) {
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  }
}

}  // namespace
}  // namespace selvane::ui
