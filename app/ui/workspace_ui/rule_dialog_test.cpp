/*
 * Drives the rule dialog by keys and clicks, first on its own and then in the main window's dialog
 * overlay over the rules page. The tests check the accessible names, values and choice lists of
 * its boxes, which inputs each action shows, that the engine's refusals stay in the dialog with
 * the typed text kept, what Enter and Tab do, and that Escape, the backdrop, the close button and
 * cancel leave the rules as they were. The standalone dialog resyncs itself from the fixture's
 * workspace whenever it asks for a change; the window tests open it from the page's rows and
 * buttons. One test also saves pictures of the page and the dialog into the artifacts folder.
 */
#include "ui/workspace_ui/rule_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QTest>

#include "rules_fixture.h"
#include "test_window.h"
#include "transitions.h"
#include "ui/workspace_ui.h"
#include "ui/workspace_ui/dialog_overlay.h"
#include "ui/workspace_ui/page_area.h"
#include "ui/workspace_ui/rules_page.h"

namespace selvane::ui {
namespace {

class RuleDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The change callback resyncs the dialog from the workspace, standing in for the window's sync
    // loop.
    dialog = std::make_unique<RuleDialog>(
        *f.w, [this] { dialog->sync(*f.w); }, nullptr);
    dialog->show();
    dialog->activateWindow();
    // The dialog has to be the active window for the simulated keys and focus changes to reach it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  }
  void open(std::int64_t index) {
    // Index -1 opens a new rule, titled "添加编辑规则"; an index of 0 or more opens that existing rule,
    // titled "编辑规则".
    openRule(*f.w, index);
    dialog->sync(*f.w);
  }
  // Picks the offered choice that the typed text leads to, as a user would with the keyboard.
  void pick(SearchableCombo* box, const QString& typed) {
    box->setFocus();
    // With empty typed text this takes the first entry the box is already offering.
    QTest::keyClicks(box, typed);
    QAbstractItemView* offer = box->completer()->popup();
    ASSERT_TRUE(offer->isVisible()) << typed.toStdString();
    QTest::keyClick(offer, Qt::Key_Down);
    QTest::keyClick(offer, Qt::Key_Return);
  }
  // Chooses the action in the select as a user does: open it, move to the label, take it.
  void chooseAction(const char* id) {
    QComboBox* select = dialog->actionSelect();
    // The index changes one arrow key at a time, the way a keyboard user moves, rather than
    // through setCurrentIndex.
    const int wanted = select->findText(text(actionByID(id)->label));
    select->setFocus();
    while (select->currentIndex() < wanted) QTest::keyClick(select, Qt::Key_Down);
    while (select->currentIndex() > wanted) QTest::keyClick(select, Qt::Key_Up);
  }

  testing::rulesFixture f;
  std::unique_ptr<RuleDialog> dialog;
};

// A screen reader names each box by its label and reads its choice as the value; the choices, and
// for the tag box what typing offers now, are the box's list child.
TEST_F(RuleDialogTest, ScreenReadersHearEachBoxByItsLabelAndReachItsChoices) {
  open(-1);
  chooseAction("suffix");
  const auto listed = [](QAccessibleInterface* box) {
    QStringList texts;
    // The list is empty when the box has no first child or that child offers no table interface.
    QAccessibleInterface* choices = box ? box->child(0) : nullptr;
    if (!choices || !choices->tableInterface()) return texts;
    for (int r = 0; r < choices->tableInterface()->rowCount(); ++r) {
      texts << choices->tableInterface()->cellAt(r, 0)->text(QAccessible::Name);
    }
    return texts;
  };
  QStringList actions;
  for (const auto& a : ruleActions()) actions << text(a.label);
  const struct {
    QComboBox* box;
    QString name, value;
    QStringList choices;
  } cases[] = {
      {dialog->actionSelect(), QStringLiteral("编辑动作"), QStringLiteral("添加后缀"), actions},
      {dialog->missingSelect(),
       QStringLiteral("文件中缺少这个 Tag 时"),
       QStringLiteral("添加 Tag"),
       {QStringLiteral("添加 Tag"), QStringLiteral("跳过修改"), QStringLiteral("报告错误")}},
  };
  for (const auto& c : cases) {
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(c.box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::ComboBox);
    EXPECT_EQ(box->text(QAccessible::Name), c.name);
    EXPECT_EQ(box->text(QAccessible::Value), c.value);
    EXPECT_EQ(listed(box), c.choices);
    EXPECT_EQ(box->indexOfChild(box->child(0)), 0);
  }

  QAccessibleInterface* tag = QAccessible::queryAccessibleInterface(dialog->tagBox());
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->text(QAccessible::Name), QStringLiteral("选择并搜索 Tag"));
  dialog->tagBox()->setFocus();
  QTest::keyClicks(dialog->tagBox(), QStringLiteral("patient"));
  // Typing "patient" must offer exactly PatientName then PatientID; the value read out is the
  // typed text while the list is open.
  EXPECT_EQ(listed(tag), (QStringList{text(f.choiceOf("PatientName")), text(f.choiceOf("PatientID"))}));
  EXPECT_EQ(tag->text(QAccessible::Value), QStringLiteral("patient"));
  EXPECT_TRUE(tag->state().expanded);
  pick(dialog->tagBox(), QString());
  EXPECT_EQ(f.w->draft.tag, f.choiceOf("PatientName"));
  dialog->sync(*f.w);
  // After a pick and a sync, the value becomes the chosen label while the name stays the label of
  // the box.
  EXPECT_EQ(tag->text(QAccessible::Value), text(f.choiceOf("PatientName")));
  EXPECT_EQ(tag->text(QAccessible::Name), QStringLiteral("选择并搜索 Tag"));
}

TEST_F(RuleDialogTest, PickingTheTagAndTheActionShowsWhatTheRuleNeeds) {
  open(-1);
  EXPECT_EQ(dialog->title()->text(), QStringLiteral("添加编辑规则"));
  EXPECT_FALSE(dialog->sample()->isVisible());
  // The tag box offers only the 5 editable rows, while the source box further down offers all 7.
  EXPECT_EQ(dialog->tagBox()->count(), 5) << "editable rows only";
  EXPECT_EQ(dialog->actionSelect()->currentText(), QStringLiteral("设置为新值"));
  EXPECT_EQ(dialog->actionDescription()->text(), QStringLiteral("将所选 Tag 的值统一设置为输入内容。"));
  EXPECT_TRUE(dialog->valueInput()->isVisible());
  EXPECT_EQ(dialog->valueInput()->placeholderText(), QStringLiteral("输入要写入的内容"));
  EXPECT_FALSE(dialog->error()->isVisible());

  pick(dialog->tagBox(), QStringLiteral("patientid"));
  EXPECT_EQ(f.w->draft.tag, "患者编号 · PatientID  (00100020)");
  EXPECT_TRUE(dialog->sample()->isVisible());
  // Picking a tag shows its VR and an example of the current value.
  EXPECT_EQ(dialog->sample()->text(), QStringLiteral("LO   原值示例：空值"));

  dialog->valueInput()->setFocus();
  QTest::keyClicks(dialog->valueInput(), QStringLiteral("P-1"));
  EXPECT_EQ(f.w->draft.value, "P-1");

  chooseAction("replace");
  EXPECT_FALSE(dialog->valueInput()->isVisible());
  EXPECT_TRUE(dialog->searchInput()->isVisible() && dialog->replacementInput()->isVisible());
  chooseAction("copy");
  EXPECT_TRUE(dialog->sourceBox()->isVisible());
  EXPECT_EQ(dialog->sourceBox()->count(), 7) << "every row may be a source";
  pick(dialog->sourceBox(), QStringLiteral("rows"));
  EXPECT_EQ(f.w->draft.source, "行数 · Rows  (00280010)");
  chooseAction("generate_uid");
  EXPECT_FALSE(dialog->valueInput()->isVisible() || dialog->searchInput()->isVisible() ||
               dialog->sourceBox()->isVisible());
  chooseAction("set");
  // Switching actions hides inputs without clearing them, so going back to "set" shows the earlier
  // value again.
  EXPECT_EQ(dialog->valueInput()->text(), QStringLiteral("P-1")) << "a hidden input keeps its text";
}

TEST_F(RuleDialogTest, TheEnginesRefusalStaysInTheDialogWithTheTextsTyped) {
  open(-1);
  // Saving with no tag picked is refused with the tag error before anything reaches the engine.
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  EXPECT_TRUE(dialog->error()->isVisible());
  EXPECT_EQ(dialog->error()->text(), QStringLiteral("请从列表选择一个可编辑的 Tag。"));

  pick(dialog->tagBox(), QStringLiteral("00080020"));
  chooseAction("prefix");
  dialog->valueInput()->setFocus();
  QTest::keyClicks(dialog->valueInput(), QStringLiteral("X"));
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  // The engine refuses a prefix on this VR; the dialog stays open, keeps every input, adds no rule
  // and invalidates nothing.
  EXPECT_TRUE(f.w->ruleOpen);
  EXPECT_EQ(dialog->error()->text(), QStringLiteral("此 VR 不支持添加前后缀"));
  EXPECT_TRUE(dialog->error()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(dialog->valueInput()->text(), QStringLiteral("X"));
  EXPECT_EQ(dialog->tagBox()->currentText(), QStringLiteral("检查日期 · StudyDate  (00080020)"));
  EXPECT_TRUE(f.w->rules.empty());
  EXPECT_EQ(f.invalidations, 0);
}

TEST_F(RuleDialogTest, EnterSavesUnlessAButtonHasTheFocus) {
  f.threeRules();
  open(0);
  EXPECT_EQ(dialog->title()->text(), QStringLiteral("编辑规则"));
  EXPECT_EQ(dialog->valueInput()->text(), QStringLiteral("ANONYMOUS"));

  // Enter on the cancel button cancels.
  dialog->cancelButton()->setFocus();
  QTest::keyClick(dialog->cancelButton(), Qt::Key_Return);
  // Enter on the cancel button closes the dialog and leaves the rule's value as it was.
  EXPECT_FALSE(f.w->ruleOpen);
  EXPECT_EQ(f.w->rules[0].Value, "ANONYMOUS");

  // Enter in a text input or a select saves.
  open(0);
  dialog->valueInput()->setFocus();
  dialog->valueInput()->selectAll();
  QTest::keyClicks(dialog->valueInput(), QStringLiteral("DOE^JANE"));
  QTest::keyClick(dialog->valueInput(), Qt::Key_Return);
  EXPECT_FALSE(f.w->ruleOpen);
  EXPECT_EQ(f.w->rules[0].Value, "DOE^JANE");
  // Saving an edit keeps the rule's ID, and each save adds one to the fixture's invalidation
  // count.
  EXPECT_EQ(f.w->rules[0].ID, "rule-1");
  EXPECT_EQ(f.invalidations, 1);

  open(1);
  dialog->missingSelect()->setFocus();
  // The keypad Enter on a select saves too, even with nothing changed, and it still counts as an
  // invalidation.
  QTest::keyClick(dialog->missingSelect(), Qt::Key_Enter);
  EXPECT_FALSE(f.w->ruleOpen);
  EXPECT_EQ(f.invalidations, 2);

  // Typed text in the tag box is not a pick: Enter goes on to the save, which refuses.
  open(-1);
  dialog->tagBox()->setFocus();
  QTest::keyClicks(dialog->tagBox(), QStringLiteral("StudyDate"));
  dialog->tagBox()->completer()->popup()->hide();
  // With the offer hidden, Enter takes no choice, so the draft tag stays empty and the save
  // refuses.
  QTest::keyClick(dialog->tagBox(), Qt::Key_Return);
  EXPECT_TRUE(f.w->ruleOpen);
  EXPECT_EQ(f.w->draft.tag, "");
  EXPECT_EQ(dialog->error()->text(), QStringLiteral("请从列表选择一个可编辑的 Tag。"));
}

TEST_F(RuleDialogTest, TabGoesThroughTheShownFieldsInOrder) {
  open(-1);
  dialog->tagBox()->setFocus();
  const auto walk = [this] {
    std::vector<QWidget*> seen;
    // Eight Tabs from the tag box pass every shown field, wrap around after the close button and
    // end back on the tag box.
    for (int i = 0; i < 8; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen.push_back(QApplication::focusWidget());
    }
    return seen;
  };
  std::vector<QWidget*> expected = {dialog->actionSelect(), dialog->valueInput(),  dialog->missingSelect(),
                                    dialog->cancelButton(), dialog->saveButton(),  dialog->closeButton(),
                                    dialog->tagBox(),       dialog->actionSelect()};
  EXPECT_EQ(walk(), expected);

  chooseAction("replace");
  dialog->tagBox()->setFocus();
  // With "replace" the single value input gives way to the search and replacement inputs, so the
  // walk is one field longer and its eighth Tab lands on the tag box.
  expected = {dialog->actionSelect(), dialog->searchInput(), dialog->replacementInput(), dialog->missingSelect(),
              dialog->cancelButton(), dialog->saveButton(),  dialog->closeButton(),      dialog->tagBox()};
  EXPECT_EQ(walk(), expected);
}

// The dialog in the window's dialog stack, over the rules page.
class RuleDialogInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window tests open on the rules page with three rules and a scan of three valid files
    // from one source.
    f.w->SetWindow(std::make_shared<selvane::testing::testWindow>());
    workspaceScan scan;
    scan.ScanID = "scan-1";
    scan.Sources = {"/data/CT 胸部"};
    scan.Total = scan.Valid = 3;
    f.w->scan = scan;
    f.threeRules();
    f.w->selectPage(workspacePage::rules);
    window = std::make_unique<MainWindow>(*f.w);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->sync();
  }
  DialogOverlay* overlay() const { return window->dialogOverlay(MainWindow::ruleDialog); }
  RuleDialog* dialog() const { return qobject_cast<RuleDialog*>(overlay()->content()); }
  RulesPage* page() const { return qobject_cast<RulesPage*>(window->pages()->screen(PageArea::rules)); }
  // Opens the first rule for editing from its row and types a value that is never saved.
  void openAndType() {
    // The typed suffix goes into the open rule's value input; expectUntouched then checks that it
    // reached no saved rule.
    QTest::mouseClick(page()->rowWidget(0)->edit(), Qt::LeftButton);
    window->sync();
    ASSERT_TRUE(overlay()->isVisible());
    dialog()->valueInput()->setFocus();
    QTest::keyClicks(dialog()->valueInput(), QStringLiteral("-unsaved"));
    window->sync();
  }
  void expectUntouched(const char* how) {
    EXPECT_FALSE(f.w->ruleOpen) << how;
    window->sync();
    EXPECT_FALSE(overlay()->isVisible()) << how;
    ASSERT_EQ(f.w->rules.size(), 3u) << how;
    EXPECT_EQ(f.w->rules[0].Value, "ANONYMOUS") << how;
    // untouched is the fixture's own check that nothing else in the workspace moved.
    EXPECT_TRUE(f.untouched()) << how;
  }

  testing::rulesFixture f;
  std::unique_ptr<MainWindow> window;
};

TEST_F(RuleDialogInWindowTest, EscapeBackdropCloseAndCancelLeaveEverythingAsItWas) {
  ASSERT_NE(page(), nullptr);
  ASSERT_NE(dialog(), nullptr);
  QTest::mouseClick(page()->addButton(), Qt::LeftButton);
  window->sync();
  EXPECT_EQ(QApplication::focusWidget(), dialog()->tagBox()) << "the first field takes the focus";
  // Tab and Backtab stay in the dialog, whatever lies under the backdrop.
  for (int i = 0; i < 12; ++i) {
    // A Backtab comes on every third press (0, 3, 6, 9) and a Tab on the others; each time the
    // focus must stay inside the dialog.
    QTest::keyClick(QApplication::focusWidget(), i % 3 ? Qt::Key_Tab : Qt::Key_Backtab);
    EXPECT_TRUE(dialog()->isAncestorOf(QApplication::focusWidget())) << i;
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(f.w->ruleOpen);

  openAndType();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  expectUntouched("Escape");

  openAndType();
  dialog()->actionSelect()->setFocus();
  QTest::keyClick(dialog()->actionSelect(), Qt::Key_Escape);
  expectUntouched("Escape on the action select");

  openAndType();
  // The click at (5, 5) near the overlay's corner is taken as a click on the backdrop, outside the
  // panel.
  QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(5, 5));
  expectUntouched("backdrop");

  openAndType();
  QTest::mouseClick(dialog()->closeButton(), Qt::LeftButton);
  expectUntouched("close button");

  openAndType();
  QTest::mouseClick(dialog()->cancelButton(), Qt::LeftButton);
  expectUntouched("取消");

  // Reopened, the draft is fresh.
  QTest::mouseClick(page()->addButton(), Qt::LeftButton);
  window->sync();
  EXPECT_EQ(dialog()->valueInput()->text(), QString());
  EXPECT_EQ(dialog()->title()->text(), QStringLiteral("添加编辑规则"));
  const QWidget* save = dialog()->saveButton();
  // The save button's bottom-right corner, mapped into the overlay, must still be inside the
  // panel.
  EXPECT_TRUE(overlay()->panel()->geometry().contains(save->mapTo(overlay(), QPoint(save->width(), save->height()))))
      << "the whole dialog lies on its panel";
  EXPECT_GE(dialog()->height(), dialog()->minimumSizeHint().height());
}

TEST_F(RuleDialogInWindowTest, PicturesOfThePageWithThreeRulesAndOfTheOpenDialog) {
  // Pictures are taken only once the window's transitions have finished, waiting up to 10 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(*window); }, 10000));
  QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/rules-page-three-rules.png"), "PNG"));

  QTest::mouseClick(page()->rowWidget(2)->edit(), Qt::LeftButton);
  window->sync();
  QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);  // a suffix the engine accepts
  EXPECT_FALSE(f.w->ruleOpen);
  QTest::mouseClick(page()->addButton(), Qt::LeftButton);
  window->sync();
  // These calls go straight to the workspace functions rather than through the dialog's widgets,
  // and the third editable choice with a prefix brings up the VR refusal seen in the picture.
  const auto choices = tagChoices(*f.w, true);
  pickRuleTag(*f.w, 2, choices[2]);
  f.w->draft.action = "添加前缀";
  f.w->draft.value = "2024";
  saveRule(*f.w);
  window->sync();
  EXPECT_EQ(dialog()->error()->text(), QStringLiteral("此 VR 不支持添加前后缀"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(*window); }, 10000));
  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/rule-dialog-open.png"), "PNG"));
}

}  // namespace
}  // namespace selvane::ui
