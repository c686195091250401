/*
 * Drives RuleDialog through real key and mouse events and checks both the workspace draft and what
 * assistive technology is told. RuleDialogTest builds the dialog alone over a rulesFixture
 * workspace, with a change callback that resyncs it at once. RuleDialogInWindowTest puts it in the
 * MainWindow's dialog overlay over the rules page, where each step calls window->sync() itself.
 * Accessibility checks read QAccessible interfaces, and checks on emitted events run only when
 * accessibleEvents reports a live bridge. Some tests also save window pictures under
 * SELVANE_ARTIFACTS.
 */
#include "ui/rules/rule_dialog.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "find_child.h"
#include "page_geometry.h"
#include "rules_fixture.h"
#include "test_window.h"
#include "transitions.h"
#include "ui/rules/rule_list_view.h"
#include "ui/rules/rule_row.h"
#include "ui/rules/rules_page.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/searchable_combo.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/window/dialog_overlay.h"
#include "ui/window/main_window.h"
#include "workspace/records.h"
#include "workspace/rule_editing.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

// The dialog's controls, found by their names.
QLabel* title(const QWidget* dialog) { return child<QLabel>(dialog, "ruleTitle"); }
SmallIconButton* closeButton(const QWidget* dialog) { return child<SmallIconButton>(dialog, "closeRuleButton"); }
// The tag and source boxes are found as SearchableCombo and the two selects as plain QComboBox, so
// the tests use only QComboBox's API on the selects.
SearchableCombo* tagBox(const QWidget* dialog) { return child<SearchableCombo>(dialog, "tagBox"); }
QLabel* sample(const QWidget* dialog) { return child<QLabel>(dialog, "tagSample"); }
QComboBox* actionSelect(const QWidget* dialog) { return child<QComboBox>(dialog, "actionSelect"); }
QLabel* actionDescription(const QWidget* dialog) { return child<QLabel>(dialog, "actionDescription"); }
QLineEdit* valueInput(const QWidget* dialog) { return child<QLineEdit>(dialog, "valueInput"); }
QLineEdit* searchInput(const QWidget* dialog) { return child<QLineEdit>(dialog, "findInput"); }
QLineEdit* replacementInput(const QWidget* dialog) { return child<QLineEdit>(dialog, "replacementInput"); }
SearchableCombo* sourceBox(const QWidget* dialog) { return child<SearchableCombo>(dialog, "sourceBox"); }
QComboBox* missingSelect(const QWidget* dialog) { return child<QComboBox>(dialog, "missingSelect"); }
QLabel* error(const QWidget* dialog) { return child<QLabel>(dialog, "ruleError"); }
ActionButton* cancelButton(const QWidget* dialog) { return child<ActionButton>(dialog, "cancelRuleButton"); }
ActionButton* saveButton(const QWidget* dialog) { return child<ActionButton>(dialog, "saveRuleButton"); }

class RuleDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The change callback resyncs the dialog from the same workspace, so each bound signal shows
    // its effect on the widgets before the next step.
    dialog = std::make_unique<RuleDialog>(
        *f.w, [this] { dialog->sync(*f.w); }, nullptr);
    // The dialog must be shown and its window active, or the simulated keys and focus changes
    // would not reach its widgets.
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  }
  void open(std::int64_t index) {
    // A negative index opens a new rule and 0 or more opens that existing rule; the dialog is then
    // synced to show it.
    openRule(*f.w, index);
    dialog->sync(*f.w);
  }
  // Picks the offered choice that the typed text leads to, as a user would with the keyboard.
  void pick(SearchableCombo* box, const QString& typed) {
    box->setFocus();
    QTest::keyClicks(box, typed);
    QAbstractItemView* offer = box->completer()->popup();
    // Fails the test if the typed text offered nothing, and names the text.
    ASSERT_TRUE(offer->isVisible()) << typed.toStdString();
    // Down moves to the first offer and Return takes it. With empty typed text, pick takes the
    // first of whatever the box already offers.
    QTest::keyClick(offer, Qt::Key_Down);
    QTest::keyClick(offer, Qt::Key_Return);
  }
  // Chooses the action in the select as a user does: open it, move to the label, take it.
  void chooseAction(const char* id) {
    QComboBox* select = actionSelect(dialog.get());
    // wanted is the row of the select that holds the action's label.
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
  // A new rule with suffix as its action, so the action select's value below is that action's
  // label.
  open(-1);
  chooseAction("suffix");
  // Reads the names in the table of the box's first child, one per row; a box with no such table
  // gives an empty list.
  const auto listed = [](QAccessibleInterface* box) {
    QStringList texts;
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
      {actionSelect(dialog.get()), QStringLiteral("编辑动作"), QStringLiteral("添加后缀"), actions},
      {missingSelect(dialog.get()),
       QStringLiteral("文件中缺少这个 Tag 时"),
       QStringLiteral("添加 Tag"),
       {QStringLiteral("添加 Tag"), QStringLiteral("跳过修改"), QStringLiteral("报告错误")}},
  };
  // Each select must be a ComboBox named by its label, with its shown choice as value and every
  // choice listed in its child at index 0. The missing select shows its first choice by default.
  for (const auto& c : cases) {
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(c.box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::ComboBox);
    EXPECT_EQ(box->text(QAccessible::Name), c.name);
    EXPECT_EQ(box->text(QAccessible::Value), c.value);
    EXPECT_EQ(listed(box), c.choices);
    EXPECT_EQ(box->indexOfChild(box->child(0)), 0);
  }

  QAccessibleInterface* tag = QAccessible::queryAccessibleInterface(tagBox(dialog.get()));
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->text(QAccessible::Name), QStringLiteral("选择并搜索 Tag"));
  tagBox(dialog.get())->setFocus();
  // Typing opens the offers: "patient" matches PatientName and PatientID, in that order, while the
  // box's value is still the typed text and it reports itself expanded.
  QTest::keyClicks(tagBox(dialog.get()), QStringLiteral("patient"));
  EXPECT_EQ(listed(tag), (QStringList{text(f.choiceOf("PatientName")), text(f.choiceOf("PatientID"))}));
  EXPECT_EQ(tag->text(QAccessible::Value), QStringLiteral("patient"));
  EXPECT_TRUE(tag->state().expanded);
  // Empty typed text takes the first offer already open, PatientName.
  pick(tagBox(dialog.get()), QString());
  EXPECT_EQ(f.w->draft.tag, f.choiceOf("PatientName"));
  // The value turns into the choice's text only after the sync.
  dialog->sync(*f.w);
  EXPECT_EQ(tag->text(QAccessible::Value), text(f.choiceOf("PatientName")));
  EXPECT_EQ(tag->text(QAccessible::Name), QStringLiteral("选择并搜索 Tag"));
}

// Over AT-SPI a screen reader reads a closed select's choice from its text: each select answers
// its choice as its text, wholly selected, marks it the selected item of its list, and tells a
// choice the user makes with the arrow keys as its text changing. A choice the workspace sets (the
// dialog opened again) is shown without being told.
TEST_F(RuleDialogTest, ASelectsChoiceIsItsTextAndANewChoiceIsTold) {
  open(-1);
  accessibleEvents events;
  // Lists the names of the list cells marked selected; with no list it gives an empty list.
  const auto selectedItem = [](QAccessibleInterface* box) {
    QAccessibleTableInterface* list = box->child(0) ? box->child(0)->tableInterface() : nullptr;
    QStringList selected;
    for (int r = 0; list && r < list->rowCount(); ++r) {
      if (list->cellAt(r, 0)->state().selected) selected << list->cellAt(r, 0)->text(QAccessible::Name);
    }
    return selected;
  };
  for (QComboBox* box : {actionSelect(dialog.get()), missingSelect(dialog.get())}) {
    const std::string name = box->objectName().toStdString();
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(box);
    QAccessibleTextInterface* shown = at->textInterface();
    ASSERT_NE(shown, nullptr) << name;
    const QString before = box->currentText();
    // The select's text interface holds exactly the current choice, selected as one range from 0
    // to its length.
    EXPECT_EQ(shown->text(0, shown->characterCount()), before) << name;
    int start = -1, end = -1;
    ASSERT_EQ(shown->selectionCount(), 1) << name;
    shown->selection(0, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, before.size());
    EXPECT_EQ(selectedItem(at), QStringList{before}) << name;

    events.clear();
    box->setFocus();
    // One Down moves the closed select to its next choice.
    QTest::keyClick(box, Qt::Key_Down);
    const QString after = box->currentText();
    ASSERT_NE(after, before) << name;
    // Event checks need a live accessibility bridge; the text and selection checks below run
    // either way.
    if (accessibleEvents::live()) {
      // The old choice told as removed would be heard as "Selection deleted." first.
      EXPECT_TRUE(events.of(QAccessible::TextUpdated).empty()) << name;
      EXPECT_TRUE(events.of(QAccessible::TextRemoved).empty()) << name;
      const auto told = events.of(QAccessible::TextInserted);
      // The new choice must be told as exactly one TextInserted on the box, carrying the new text.
      ASSERT_EQ(told.size(), 1u) << name;
      EXPECT_EQ(told[0].object, box);
      EXPECT_EQ(told[0].inserted, after);
    }
    EXPECT_EQ(shown->text(0, shown->characterCount()), after) << name;
    EXPECT_EQ(selectedItem(at), QStringList{after}) << name;
  }

  events.clear();
  // Reopening a new rule resets the action to its default from the workspace, and no text event
  // may come of it.
  open(-1);
  EXPECT_TRUE(events.of(QAccessible::TextUpdated).empty() && events.of(QAccessible::TextInserted).empty())
      << "a choice the workspace sets is not told";
  EXPECT_EQ(actionSelect(dialog.get())->currentText(), QStringLiteral("设置为新值"));
  EXPECT_EQ(selectedItem(QAccessible::queryAccessibleInterface(actionSelect(dialog.get()))),
            QStringList{QStringLiteral("设置为新值")});
  EXPECT_EQ(QAccessible::queryAccessibleInterface(tagBox(dialog.get()))->textInterface(), nullptr)
      << "a searchable box's text is its input's";
}

// A refusal is told when it comes: the message is a notification named by its text, told again
// for another refusal.
TEST_F(RuleDialogTest, ARefusalIsToldAsAnAlert) {
  open(-1);
  accessibleEvents events;
  // Skipped without a live bridge, since every check here is on emitted events.
  if (!accessibleEvents::live()) GTEST_SKIP() << "no accessibility bridge on this platform";
  // Saving with no tag is refused, giving one Alert from the error label as a Notification named
  // by the message.
  QTest::mouseClick(saveButton(dialog.get()), Qt::LeftButton);
  auto alerts = events.of(QAccessible::Alert);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].object, error(dialog.get()));
  EXPECT_EQ(alerts[0].role, QAccessible::Notification);
  EXPECT_EQ(alerts[0].name, QStringLiteral("请从列表选择一个可编辑的 Tag。"));
  // The message label accepts Tab focus; the dialog's Tab walk reaches it only while it is shown.
  EXPECT_TRUE(error(dialog.get())->focusPolicy() & Qt::TabFocus);

  // StudyDate with a prefix is refused for its VR, which gives a second alert.
  pick(tagBox(dialog.get()), QStringLiteral("00080020"));
  chooseAction("prefix");
  valueInput(dialog.get())->setFocus();
  QTest::keyClicks(valueInput(dialog.get()), QStringLiteral("X"));
  QTest::mouseClick(saveButton(dialog.get()), Qt::LeftButton);
  alerts = events.of(QAccessible::Alert);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1].name, QStringLiteral("此 VR 不支持添加前后缀"));
  // The new message must also arrive as an ObjectShow of the error label that carries its text.
  const auto shown = events.of(QAccessible::ObjectShow);
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [this](const auto& e) {
    return e.object == error(dialog.get()) && e.name == QStringLiteral("此 VR 不支持添加前后缀");
  })) << "AT-SPI is told a shown notification's new text as its showing";
}

// A screen reader that hears a field's caret move before its focus takes the field for focused
// already and says nothing when the focus comes (Qt tells them in that order). Each text field
// tells its focus first, with its name, its role and its value, empty or not.
TEST_F(RuleDialogTest, ATextFieldsFocusIsHeardBeforeItsCaret) {
  open(-1);
  accessibleEvents events;
  if (!accessibleEvents::live()) GTEST_SKIP() << "no accessibility bridge on this platform";
  // Each case picks the action that shows the field, with an empty and a typed value where both
  // are listed.
  const struct {
    const char* action;
    QLineEdit* field;
    const char* name;
    QString typed;
  } cases[] = {
      {"set", valueInput(dialog.get()), "修改后的值", QString()},
      {"set", valueInput(dialog.get()), "修改后的值", QStringLiteral("CT")},
      {"replace", searchInput(dialog.get()), "查找", QString()},
      {"replace", replacementInput(dialog.get()), "替换为", QString()},
      {"replace", replacementInput(dialog.get()), "替换为", QStringLiteral("新")},
  };
  for (const auto& c : cases) {
    const QString what = QString::fromUtf8(c.name) + QStringLiteral(" «") + c.typed + QStringLiteral("»");
    chooseAction(c.action);
    // setText comes before events.clear(), so its own text events are not counted.
    c.field->setText(c.typed);
    events.clear();
    c.field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(c.field->hasFocus()) << what.toStdString();
    std::vector<accessibleEvents::event> told;
    // Keeps only Focus, caret and selection events on this field, in the order they were told.
    for (const auto& e : events.all()) {
      if (e.object == c.field && (e.type == QAccessible::Focus || e.type == QAccessible::TextCaretMoved ||
                                  e.type == QAccessible::TextSelectionChanged)) {
        told.push_back(e);
      }
    }
    ASSERT_FALSE(told.empty()) << what.toStdString();
    // The first of them must be the focus.
    EXPECT_EQ(told.front().type, QAccessible::Focus) << what.toStdString() << ": the focus before the caret";
    EXPECT_EQ(told.front().role, QAccessible::EditableText) << what.toStdString();
    EXPECT_EQ(told.front().name, QString::fromUtf8(c.name)) << what.toStdString();
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(c.field);
    EXPECT_TRUE(at->state().focused) << what.toStdString();
    EXPECT_EQ(at->text(QAccessible::Value), c.typed) << what.toStdString();
    // Tab still selects a field's whole text, once its focus is told.
    EXPECT_TRUE(QTest::qWaitFor([&c] { return c.field->selectedText() == c.typed; }, 1000)) << what.toStdString();
  }
}

TEST_F(RuleDialogTest, PickingTheTagAndTheActionShowsWhatTheRuleNeeds) {
  // A new rule starts with no sample, the default set action with its description, an empty value
  // input and no error.
  open(-1);
  EXPECT_EQ(title(dialog.get())->text(), QStringLiteral("添加编辑规则"));
  EXPECT_FALSE(sample(dialog.get())->isVisible());
  // The workspace offers 5 editable tags here, against 7 as sources further down.
  EXPECT_EQ(tagBox(dialog.get())->count(), 5) << "editable rows only";
  EXPECT_EQ(actionSelect(dialog.get())->currentText(), QStringLiteral("设置为新值"));
  EXPECT_EQ(actionDescription(dialog.get())->text(), QStringLiteral("将所选 Tag 的值统一设置为输入内容。"));
  EXPECT_TRUE(valueInput(dialog.get())->isVisible());
  EXPECT_EQ(valueInput(dialog.get())->placeholderText(), QStringLiteral("输入要写入的内容"));
  EXPECT_FALSE(error(dialog.get())->isVisible());

  // Picking PatientID sets the draft's tag to the full choice text and shows its sample line, VR
  // first.
  pick(tagBox(dialog.get()), QStringLiteral("patientid"));
  EXPECT_EQ(f.w->draft.tag, "患者编号 · PatientID  (00100020)");
  EXPECT_TRUE(sample(dialog.get())->isVisible());
  EXPECT_EQ(sample(dialog.get())->text(), QStringLiteral("LO   原值示例：空值"));

  valueInput(dialog.get())->setFocus();
  QTest::keyClicks(valueInput(dialog.get()), QStringLiteral("P-1"));
  // Each keystroke goes through textEdited into draft.value.
  EXPECT_EQ(f.w->draft.value, "P-1");

  // replace shows the search and replacement fields, copy shows the source box, and generate_uid
  // shows none of the three.
  chooseAction("replace");
  EXPECT_FALSE(valueInput(dialog.get())->isVisible());
  EXPECT_TRUE(searchInput(dialog.get())->isVisible() && replacementInput(dialog.get())->isVisible());
  chooseAction("copy");
  EXPECT_TRUE(sourceBox(dialog.get())->isVisible());
  EXPECT_EQ(sourceBox(dialog.get())->count(), 7) << "every row may be a source";
  pick(sourceBox(dialog.get()), QStringLiteral("rows"));
  EXPECT_EQ(f.w->draft.source, "行数 · Rows  (00280010)");
  chooseAction("generate_uid");
  EXPECT_FALSE(valueInput(dialog.get())->isVisible() || searchInput(dialog.get())->isVisible() ||
               sourceBox(dialog.get())->isVisible());
  chooseAction("set");
  EXPECT_EQ(valueInput(dialog.get())->text(), QStringLiteral("P-1")) << "a hidden input keeps its text";
}

TEST_F(RuleDialogTest, TheEnginesRefusalStaysInTheDialogWithTheTextsTyped) {
  open(-1);
  // Saving with no tag picked gives the missing-tag message.
  QTest::mouseClick(saveButton(dialog.get()), Qt::LeftButton);
  EXPECT_TRUE(error(dialog.get())->isVisible());
  EXPECT_EQ(error(dialog.get())->text(), QStringLiteral("请从列表选择一个可编辑的 Tag。"));

  pick(tagBox(dialog.get()), QStringLiteral("00080020"));
  chooseAction("prefix");
  valueInput(dialog.get())->setFocus();
  QTest::keyClicks(valueInput(dialog.get()), QStringLiteral("X"));
  QTest::mouseClick(saveButton(dialog.get()), Qt::LeftButton);
  // The refusal leaves the dialog open with the typed value and the picked tag in place; no rule
  // is added and nothing is invalidated.
  EXPECT_TRUE(f.w->ruleOpen);
  EXPECT_EQ(error(dialog.get())->text(), QStringLiteral("此 VR 不支持添加前后缀"));
  EXPECT_TRUE(error(dialog.get())->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(valueInput(dialog.get())->text(), QStringLiteral("X"));
  EXPECT_EQ(tagBox(dialog.get())->currentText(), QStringLiteral("检查日期 · StudyDate  (00080020)"));
  EXPECT_TRUE(f.w->rules.empty());
  EXPECT_EQ(f.invalidations, 0);
}

TEST_F(RuleDialogTest, EnterSavesUnlessAButtonHasTheFocus) {
  // threeRules gives the workspace three saved rules; rule 0 holds ANONYMOUS.
  f.threeRules();
  open(0);
  EXPECT_EQ(title(dialog.get())->text(), QStringLiteral("编辑规则"));
  EXPECT_EQ(valueInput(dialog.get())->text(), QStringLiteral("ANONYMOUS"));

  // Enter on the cancel button cancels.
  cancelButton(dialog.get())->setFocus();
  // Enter on Cancel clicks it through keyPressEvent: the dialog closes and the rule is unchanged.
  QTest::keyClick(cancelButton(dialog.get()), Qt::Key_Return);
  EXPECT_FALSE(f.w->ruleOpen);
  EXPECT_EQ(f.w->rules[0].Value, "ANONYMOUS");

  // Enter in a text input or a select saves.
  open(0);
  valueInput(dialog.get())->setFocus();
  valueInput(dialog.get())->selectAll();
  // selectAll comes first, so the typed text replaces the old value.
  QTest::keyClicks(valueInput(dialog.get()), QStringLiteral("DOE^JANE"));
  QTest::keyClick(valueInput(dialog.get()), Qt::Key_Return);
  EXPECT_FALSE(f.w->ruleOpen);
  EXPECT_EQ(f.w->rules[0].Value, "DOE^JANE");
  // Editing keeps the rule's ID, and one invalidation counts the save.
  EXPECT_EQ(f.w->rules[0].ID, "rule-1");
  EXPECT_EQ(f.invalidations, 1);

  open(1);
  missingSelect(dialog.get())->setFocus();
  // Enter on a select also saves, here rule 1 unchanged, which is the second invalidation.
  QTest::keyClick(missingSelect(dialog.get()), Qt::Key_Enter);
  EXPECT_FALSE(f.w->ruleOpen);
  EXPECT_EQ(f.invalidations, 2);

  // Typed text in the tag box is not a pick: Enter goes on to the save, which refuses.
  open(-1);
  tagBox(dialog.get())->setFocus();
  QTest::keyClicks(tagBox(dialog.get()), QStringLiteral("StudyDate"));
  // Hiding the offers makes Return reach the box itself with text that is no pick, so
  // saveRuleAsShown finds no bound tag.
  tagBox(dialog.get())->completer()->popup()->hide();
  QTest::keyClick(tagBox(dialog.get()), Qt::Key_Return);
  EXPECT_TRUE(f.w->ruleOpen);
  EXPECT_EQ(f.w->draft.tag, "");
  EXPECT_EQ(error(dialog.get())->text(), QStringLiteral("请从列表选择一个可编辑的 Tag。"));
}

TEST_F(RuleDialogTest, TabGoesThroughTheShownFieldsInOrder) {
  open(-1);
  // Starting on the tag box, 8 Tabs visit the shown stops in order and wrap.
  tagBox(dialog.get())->setFocus();
  const auto walk = [] {
    std::vector<QWidget*> seen;
    for (int i = 0; i < 8; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen.push_back(QApplication::focusWidget());
    }
    return seen;
  };
  // With set chosen, the stops are tag, action, value, missing, cancel, save and close, 7 in all.
  // The 7th Tab comes back to the tag box and the 8th reaches the action select; hidden rows and
  // the hidden error are skipped.
  std::vector<QWidget*> expected = {actionSelect(dialog.get()), valueInput(dialog.get()),  missingSelect(dialog.get()),
                                    cancelButton(dialog.get()), saveButton(dialog.get()),  closeButton(dialog.get()),
                                    tagBox(dialog.get()),       actionSelect(dialog.get())};
  EXPECT_EQ(walk(), expected);

  // replace hides the value input and shows search and replacement, which adds one stop.
  chooseAction("replace");
  tagBox(dialog.get())->setFocus();
  expected = {actionSelect(dialog.get()),  searchInput(dialog.get()),  replacementInput(dialog.get()),
              missingSelect(dialog.get()), cancelButton(dialog.get()), saveButton(dialog.get()),
              closeButton(dialog.get()),   tagBox(dialog.get())};
  EXPECT_EQ(walk(), expected);
}

// The dialog in the window's dialog stack, over the rules page.
class RuleDialogInWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The workspace gets a test window, a scan of 3 valid files and three rules, and opens on the
    // rules page before the MainWindow is built over it.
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
    // Nothing here syncs the window on its own, so each step calls sync() itself.
    window->sync();
  }
  DialogOverlay* overlay() const { return child<DialogOverlay>(window.get(), "ruleDialogOverlay"); }
  RuleDialog* dialog() const { return qobject_cast<RuleDialog*>(overlay()->content()); }
  RulesPage* page() const { return child<RulesPage>(window.get(), "rulesPage"); }
  RuleRow* row(int i) const { return child<RuleListView>(page(), "ruleList")->rowAt(i); }
  // Opens the first rule for editing from its row and types a value that is never saved.
  void openAndType() {
    // Opens rule 0 from its row's edit button.
    QTest::mouseClick(row(0)->edit(), Qt::LeftButton);
    window->sync();
    ASSERT_TRUE(overlay()->isVisible());
    valueInput(dialog())->setFocus();
    // Typed into the draft only; nothing here saves it.
    QTest::keyClicks(valueInput(dialog()), QStringLiteral("-unsaved"));
    window->sync();
  }
  void expectUntouched(const char* how) {
    // After closing, the dialog must be closed and hidden after a sync, with the three rules and
    // the fixture untouched.
    EXPECT_FALSE(f.w->ruleOpen) << how;
    window->sync();
    EXPECT_FALSE(overlay()->isVisible()) << how;
    ASSERT_EQ(f.w->rules.size(), 3u) << how;
    EXPECT_EQ(f.w->rules[0].Value, "ANONYMOUS") << how;
    EXPECT_TRUE(f.untouched()) << how;
  }

  testing::rulesFixture f;
  std::unique_ptr<MainWindow> window;
};

TEST_F(RuleDialogInWindowTest, EscapeBackdropCloseAndCancelLeaveEverythingAsItWas) {
  ASSERT_NE(page(), nullptr);
  ASSERT_NE(dialog(), nullptr);
  // The add button opens a new rule, and the tag box takes the focus from showEvent.
  QTest::mouseClick(child<ActionButton>(page(), "addRuleButton"), Qt::LeftButton);
  window->sync();
  EXPECT_EQ(QApplication::focusWidget(), tagBox(dialog())) << "the first field takes the focus";
  // Tab and Backtab stay in the dialog, whatever lies under the backdrop.
  for (int i = 0; i < 12; ++i) {
    // i%3 is 0 for i = 0, 3, 6 and 9, so 4 Backtabs are mixed with 8 Tabs; after each, the focus
    // must still lie inside the dialog.
    QTest::keyClick(QApplication::focusWidget(), i % 3 ? Qt::Key_Tab : Qt::Key_Backtab);
    EXPECT_TRUE(dialog()->isAncestorOf(QApplication::focusWidget())) << i;
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(f.w->ruleOpen);

  openAndType();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  expectUntouched("Escape");

  openAndType();
  actionSelect(dialog())->setFocus();
  // Escape on a focused select must still close the whole dialog.
  QTest::keyClick(actionSelect(dialog()), Qt::Key_Escape);
  expectUntouched("Escape on the action select");

  openAndType();
  // A click at (5, 5) of the overlay lands on the backdrop, outside the panel.
  QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(5, 5));
  expectUntouched("backdrop");

  openAndType();
  QTest::mouseClick(closeButton(dialog()), Qt::LeftButton);
  expectUntouched("close button");

  openAndType();
  QTest::mouseClick(cancelButton(dialog()), Qt::LeftButton);
  expectUntouched("取消");

  // Reopened, the draft is fresh.
  QTest::mouseClick(child<ActionButton>(page(), "addRuleButton"), Qt::LeftButton);
  window->sync();
  // A fresh draft has an empty value and the add title.
  EXPECT_EQ(valueInput(dialog())->text(), QString());
  EXPECT_EQ(title(dialog())->text(), QStringLiteral("添加编辑规则"));
  const QWidget* save = saveButton(dialog());
  // The save button's bottom-right corner, mapped into the overlay, must lie within the panel's
  // geometry.
  EXPECT_TRUE(child<QFrame>(overlay(), "dialogPanel")
                  ->geometry()
                  .contains(save->mapTo(overlay(), QPoint(save->width(), save->height()))))
      << "the whole dialog lies on its panel";
  // The dialog may not be squeezed below its minimum size hint.
  EXPECT_GE(dialog()->height(), dialog()->minimumSizeHint().height());
}

// The keys of the tag box in the window, whose syncs come later: the arrows open the offers and
// never take one the user has not moved to, and Enter saves only the tag the box shows. Text that
// names no tag (typed with no offer, or offers opened and left) is refused with the message for a
// missing tag, told as it comes, and left in the box; the chosen tag stays chosen, unsaved.
TEST_F(RuleDialogInWindowTest, TheTagBoxSavesOnlyTheTagItShowsAndARefusalIsTold) {
  accessibleEvents events;
  const QString refusal = QStringLiteral("请从列表选择一个可编辑的 Tag。");
  // A key goes where the user's would: to an open popup, else to the box, which has the keyboard.
  // The offscreen platform gives no window the keyboard back after a popup: the window is made
  // active again before each round.
  const auto activate = [this] {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    tagBox(dialog())->setFocus();
  };
  const auto press = [this](Qt::Key key) {
    QWidget* popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup : static_cast<QWidget*>(tagBox(dialog())), key);
  };
  const struct {
    const char* what;
    int rule;  // -1: a new rule
    const char* typed;
    std::vector<Qt::Key> keys;
    // The number of offers shown, counted as completionCount while the popup is visible and 0
    // otherwise.
    int offered;  // after the keys, before Enter
  } refused[] = {
      {"a keyword with no offer, Down", -1, "PatientBirthDate", {Qt::Key_Down}, 0},
      {"Down alone", -1, "", {Qt::Key_Down}, 5},
      {"Up alone", -1, "", {Qt::Key_Up}, 5},
      {"Page Down alone", -1, "", {Qt::Key_PageDown}, 5},
      {"offers left untaken", -1, "study", {}, 3},
      {"another keyword over the rule's tag, Down", 0, "PatientBirthDate", {Qt::Key_Down}, 0},
  };
  // Each case opens a new rule or rule 0, types over the box's whole text and presses its keys,
  // then checks that nothing was picked before Enter is refused.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    if (c.rule < 0) {
      QTest::mouseClick(child<ActionButton>(page(), "addRuleButton"), Qt::LeftButton);
    } else {
      QTest::mouseClick(row(c.rule)->edit(), Qt::LeftButton);
    }
    window->sync();
    ASSERT_TRUE(overlay()->isVisible());
    SearchableCombo* box = tagBox(dialog());
    // The draft's tag before typing: empty for a new rule, rule 0's tag otherwise; it must survive
    // everything below.
    const std::string chosen = f.w->draft.tag;
    activate();
    ASSERT_EQ(QApplication::focusWidget(), box);
    // Selecting all first makes the typed text replace the shown choice.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, QString::fromUtf8(c.typed));
    for (const Qt::Key key : c.keys) press(key);
    // Lets the popup show before its offers are counted.
    QCoreApplication::processEvents();
    QAbstractItemView* offers = box->completer()->popup();
    // Expected counts: no offer for PatientBirthDate, all 5 editable tags for an arrow on empty
    // text, and 3 for "study".
    EXPECT_EQ(offers->isVisible() ? box->completer()->completionCount() : 0, c.offered);
    EXPECT_FALSE(offers->selectionModel()->hasSelection()) << "no offer taken";
    EXPECT_EQ(f.w->draft.tag, chosen) << "the arrows picked nothing";
    EXPECT_EQ(box->lineEdit()->text(), QString::fromUtf8(c.typed));

    events.clear();
    // Return with text that is no offer is refused with the missing-tag message, told as one
    // alert.
    press(Qt::Key_Return);
    window->sync();
    EXPECT_TRUE(f.w->ruleOpen);
    EXPECT_EQ(f.w->draft.tag, chosen);
    EXPECT_EQ(error(dialog())->text(), refusal);
    EXPECT_TRUE(error(dialog())->isVisible());
    EXPECT_EQ(box->lineEdit()->text(), QString::fromUtf8(c.typed)) << "the typed text stays to be mended";
    if (accessibleEvents::live()) {
      const auto alerts = events.of(QAccessible::Alert);
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0].name, refusal);
    }
    // The rules keep rule 0's target 00100010 and its value.
    ASSERT_EQ(f.w->rules.size(), 3u);
    EXPECT_EQ(f.w->rules[0].TargetTag, "00100010");
    EXPECT_EQ(f.w->rules[0].Value, "ANONYMOUS");
    EXPECT_TRUE(f.untouched());
    // Escape closes the dialog before the next case.
    press(Qt::Key_Escape);
    window->sync();
    ASSERT_FALSE(f.w->ruleOpen);
  }

  // An offer moved to and taken is what the box shows, and what Enter then saves, before the
  // window's sync has come.
  QTest::mouseClick(child<ActionButton>(page(), "addRuleButton"), Qt::LeftButton);
  window->sync();
  // clear is chosen directly in the workspace, so the new rule needs only a tag.
  pickRuleAction(*f.w, static_cast<std::size_t>(actionByID("clear") - ruleActions().data()));
  window->sync();
  activate();
  QTest::keyClicks(tagBox(dialog()), QStringLiteral("descr"));
  // Down moves to the first offer for "descr" and Return takes it into the box.
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Return}) press(key);
  EXPECT_EQ(tagBox(dialog())->lineEdit()->text(), text(f.choiceOf("StudyDescription")));
  // The second Return, before any window sync, saves the tag the box now shows; it lands as the
  // fourth rule with target 00081030.
  press(Qt::Key_Return);
  window->sync();
  EXPECT_FALSE(f.w->ruleOpen) << text(f.w->ruleError).toStdString();
  ASSERT_EQ(f.w->rules.size(), 4u);
  EXPECT_EQ(f.w->rules[3].TargetTag, "00081030");
}

TEST_F(RuleDialogInWindowTest, TheKeyboardGoesBackToTheControlThatOpenedTheDialog) {
  // Opened by the keyboard from the add button, closed by Escape.
  QWidget* add = child<ActionButton>(page(), "addRuleButton");
  // Space on the focused add button opens the dialog from the keyboard.
  add->setFocus();
  QTest::keyClick(add, Qt::Key_Space);
  window->sync();
  ASSERT_TRUE(overlay()->isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  window->sync();
  // After Escape and a sync, the focus is back on the add button.
  EXPECT_EQ(QApplication::focusWidget(), add);

  // Opened from a row's edit button and saved: back on that button, not at the window's top.
  QWidget* edit = row(2)->edit();
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Space);
  window->sync();
  ASSERT_TRUE(f.w->ruleOpen);
  saveButton(dialog())->setFocus();
  // Space on Save saves rule 2 as it stands.
  QTest::keyClick(saveButton(dialog()), Qt::Key_Space);
  EXPECT_FALSE(f.w->ruleOpen) << text(f.w->ruleError).toStdString();
  window->sync();
  // The row is looked up again after the sync, and its edit button must hold the focus.
  EXPECT_EQ(QApplication::focusWidget(), row(2)->edit());
}

TEST_F(RuleDialogInWindowTest, TheDialogsButtonsAreWholeAtBothSizes) {
  // At each size: open rule 0, wait for transitions to end, check that at least two buttons are
  // drawn whole, save a picture, and close with Escape.
  for (const QSize size : {QSize(1100, 760), QSize(1440, 920)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    window->sync();
    QTest::mouseClick(row(0)->edit(), Qt::LeftButton);
    window->sync();
    ASSERT_TRUE(overlay()->isVisible());
    // Waits up to 10 seconds for the transitions to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(*window); }, 10000));
    EXPECT_GE(selvane::testing::expectWholeButtons(dialog()), 2);
    QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
    EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/rule-dialog-%1.png").arg(size.width())));
    // Escape sent to the dialog closes it, so the next size starts with it closed.
    QTest::keyClick(dialog(), Qt::Key_Escape);
    window->sync();
    ASSERT_FALSE(f.w->ruleOpen);
  }
}

TEST_F(RuleDialogInWindowTest, PicturesOfThePageWithThreeRulesAndOfTheOpenDialog) {
  // Waits for transitions before the first picture, of the page with its three rules.
  ASSERT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(*window); }, 10000));
  QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/rules-page-three-rules.png"), "PNG"));

  QTest::mouseClick(row(2)->edit(), Qt::LeftButton);
  window->sync();
  QTest::mouseClick(saveButton(dialog()), Qt::LeftButton);  // a suffix the engine accepts
  EXPECT_FALSE(f.w->ruleOpen);
  QTest::mouseClick(child<ActionButton>(page(), "addRuleButton"), Qt::LeftButton);
  window->sync();
  const auto choices = tagChoices(*f.w, true);
  // Sets up a refused rule directly in the workspace: the third editable tag, a prefix and a
  // value, then saveRule.
  pickRuleTag(*f.w, 2, choices[2]);
  f.w->draft.action = "添加前缀";
  f.w->draft.value = "2024";
  saveRule(*f.w);
  window->sync();
  // After a sync the VR refusal shows, and the second picture catches the open dialog with it.
  EXPECT_EQ(error(dialog())->text(), QStringLiteral("此 VR 不支持添加前后缀"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(*window); }, 10000));
  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/rule-dialog-open.png"), "PNG"));
}

}  // namespace
}  // namespace selvane::ui
