/*
 * Drives the single-file dialog inside a window fixture: opening and reading errors, dismissal in
 * each mode and the discard question, panel sizes, keyboard paths and what a screen reader is
 * given. Each test begins with beginSingleFileEdit or open(), then changes the workspace through
 * clicks, keys or direct calls. It calls sync() so the widgets show the new state before they are
 * checked. Parts are looked up by the object names the dialog and its panes set.
 */
#include "ui/single_file/single_file_dialog.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "accessible_tree.h"
#include "single_file_dialog_parts.h"
#include "ui/single_file/single_field_model.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/small_icon_button.h"
#include "workspace/single_file_editor.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

// Until the open finishes, only the header, path and loading line show. A failed open shows its
// error with no pane, and a successful one shows the editor pane with the focus in its search.
TEST_F(SingleFileDialogTest, LoadingThenTheEditorOrTheOpenError) {
  // Starts reading a file; until the result comes back the dialog shows only its loading state.
  beginSingleFileEdit(*w, "/data/study/a.dcm");
  sync();
  ASSERT_TRUE(overlay()->isVisible());
  EXPECT_NE(child<QFrame>(overlay(), "singleFileDialogPanel"), nullptr);
  EXPECT_EQ(d().label("title")->text(), QStringLiteral("编辑单个 DICOM 文件"));
  // The path label keeps the whole path in its tooltip, whatever the elided text shows.
  EXPECT_EQ(d().part<ElidedLabel>("pathLabel")->toolTip(), QStringLiteral("/data/study/a.dcm"));
  EXPECT_TRUE(d().label("loadingLabel")->isVisible());
  EXPECT_EQ(d().label("loadingLabel")->text(), QStringLiteral("正在读取文件和编辑权限…"));
  EXPECT_EQ(d().shownPane(), QStringLiteral("emptyPane")) << "nothing more while the file is read";

  // Finishes the open with no snapshot and an error.
  opened(std::nullopt, Error{"DICOM 文件路径不可访问"});
  sync();
  EXPECT_FALSE(d().label("loadingLabel")->isVisible());
  EXPECT_TRUE(d().part<MessageStrip>("singleFileErrorStrip")->isVisible());
  EXPECT_EQ(d().part<MessageStrip>("singleFileErrorStrip")->text(), QStringLiteral("DICOM 文件路径不可访问"));
  EXPECT_EQ(d().shownPane(), QStringLiteral("emptyPane")) << "without a snapshot the editor body stays empty";
  // The close button ends the edit even after a failed open.
  QTest::mouseClick(d().part<SmallIconButton>("closeButton"), Qt::LeftButton);
  EXPECT_FALSE(w->singleEdit.active());

  // open() reaches the editor pane with a snapshot of four fields.
  open();
  EXPECT_EQ(d().shownPane(), QStringLiteral("editorPane"));
  EXPECT_EQ(QApplication::focusWidget(), d().fieldSearch()->input()) << "the keyboard starts at the search";
  EXPECT_FALSE(d().part<MessageStrip>("singleFileErrorStrip")->isVisible());
  EXPECT_TRUE(d().part("noSelection")->isVisible());
  // All four fields are shown and none is staged, so saving is disabled.
  EXPECT_EQ(d().label("footer")->text(), QStringLiteral("4 / 4 个标签 · 0 项待保存"));
  EXPECT_FALSE(d().button("saveButton")->isEnabled()) << "nothing changed, nothing to save";
  const auto* model = d().fieldModel();
  EXPECT_EQ(model->index(1).data(SingleFieldModel::keyRole).toString(), QStringLiteral("1:00100010"));
  // Row 3 is read-only, so its tooltip is the engine's reason.
  EXPECT_EQ(model->index(3).data(Qt::ToolTipRole).toString(), QStringLiteral("只读：仅支持已有的顶层标准文本标签"));
  // A screen reader hears the reason as the row's description, "只读：" once.
  EXPECT_EQ(model->index(3).data(Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("只读：仅支持已有的顶层标准文本标签"));
  // An editable row's description names its edit button instead.
  EXPECT_EQ(model->index(1).data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("编辑 00100010"));
  // An empty value is shown as 空值 rather than as a blank line.
  EXPECT_EQ(model->index(3).data(SingleFieldModel::valueRole).toString(), QStringLiteral("空值"));
}

// Escape, the backdrop and the close button act by mode. From the save choice they go back to the
// editor, and while saving they do nothing. In the editor with staged values they ask the discard
// question.
TEST_F(SingleFileDialogTest, DismissalFollowsTheMode) {
  open();
  // Stages one value so that saving has something to write and closing has something to lose.
  clickEdit("00100010");
  type(QStringLiteral("NEW"));
  click(d().button("stageButton"));
  click(d().button("saveButton"));
  ASSERT_EQ(w->singleEdit.mode, singleEditMode::save);

  // The save choice: back to the editor with the staged values.
  QTest::keyClick(overlay(), Qt::Key_Escape);
  sync();
  EXPECT_EQ(w->singleEdit.mode, singleEditMode::edit);
  EXPECT_EQ(w->singleEdit.values.size(), 1u);
  EXPECT_EQ(d().shownPane(), QStringLiteral("editorPane"));

  // While saving nothing dismisses it, neither Escape nor the backdrop nor the close button.
  click(d().button("saveButton"));
  click(d().button("inPlaceButton"));
  // Choosing to save in place starts the save, and the close button stays disabled until the save
  // finishes.
  ASSERT_TRUE(w->singleEdit.saving);
  EXPECT_FALSE(d().part<SmallIconButton>("closeButton")->isEnabled());
  QTest::keyClick(overlay(), Qt::Key_Escape);
  // The point (3, 3) lies on the backdrop, outside the centred panel.
  QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(3, 3));
  sync();
  EXPECT_EQ(w->singleEdit.mode, singleEditMode::save);
  EXPECT_TRUE(w->singleEdit.saving);
  // A failed save returns to the editor with the staged value kept and shows the error.
  saved(std::nullopt, Error{"原文件已改变，请重新打开 Tag 预览后再编辑；未保存"});
  sync();
  ASSERT_EQ(w->singleEdit.mode, singleEditMode::edit);
  EXPECT_EQ(d().part<MessageStrip>("singleFileErrorStrip")->text(),
            QStringLiteral("原文件已改变，请重新打开 Tag 预览后再编辑；未保存"));

  // The editor with staged values asks; the backdrop leaves the question up, and Escape answers it
  // as "继续编辑" does, from whichever of its buttons has the keyboard.
  for (const char* focused : {"keepButton", "discardButton"}) {
    SCOPED_TRACE(focused);
    // A backdrop click in the editor with a staged value raises the question, and the editor's
    // overlay hides behind it.
    QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(3, 3));
    sync();
    ASSERT_EQ(w->singleEdit.mode, singleEditMode::discard);
    EXPECT_FALSE(overlay()->isVisible());
    ASSERT_TRUE(alertOverlay()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), child<ActionButton>(alert(), "keepButton"))
        << "the safe answer has the focus";
    window->repaint();
    // An image of the question is written under SELVANE_ARTIFACTS.
    QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
    EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/single-file-discard-question.png")));
    // The question ignores clicks on its own backdrop.
    QTest::mouseClick(alertOverlay(), Qt::LeftButton, {}, QPoint(3, 3));
    sync();
    EXPECT_EQ(w->singleEdit.mode, singleEditMode::discard);
    EXPECT_TRUE(alertOverlay()->isVisible());
    EXPECT_EQ(child<ActionButton>(alert(), "keepButton")->text(), QStringLiteral("继续编辑"));
    EXPECT_EQ(child<ActionButton>(alert(), "discardButton")->text(), QStringLiteral("放弃修改"));

    child<ActionButton>(alert(), focused)->setFocus();
    // Escape is sent to whichever answer has the focus, and both must keep the edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    sync();
    EXPECT_EQ(w->singleEdit.mode, singleEditMode::edit);
    EXPECT_TRUE(overlay()->isVisible());
    EXPECT_FALSE(alertOverlay()->isVisible());
    EXPECT_EQ(w->singleEdit.values.size(), 1u) << "the staged value is kept";
    EXPECT_TRUE(overlay()->holdsFocus()) << "the keyboard is back in the editor";
  }

  // Asked from the save choice (its close button), "继续编辑" still leads to the editor.
  click(d().button("saveButton"));
  ASSERT_EQ(w->singleEdit.mode, singleEditMode::save);
  click(d().part<SmallIconButton>("closeButton"));
  ASSERT_EQ(w->singleEdit.mode, singleEditMode::discard);
  click(child<ActionButton>(alert(), "keepButton"));
  EXPECT_EQ(w->singleEdit.mode, singleEditMode::edit) << "back to the editor, not to the save choice";
  EXPECT_EQ(d().shownPane(), QStringLiteral("editorPane"));

  // Escape typed in the value box reaches the window too.
  QTest::keyClick(d().valueBox(), Qt::Key_Escape);
  // This is checked before sync(): the mode changes at the key press itself, and sync only then
  // shows the question.
  EXPECT_EQ(w->singleEdit.mode, singleEditMode::discard);
  sync();
  click(child<ActionButton>(alert(), "keepButton"));

  // Cancel asks as well, and Return on the focused discard button answers it and ends the edit.
  click(d().button("cancelButton"));
  ASSERT_EQ(w->singleEdit.mode, singleEditMode::discard);
  child<ActionButton>(alert(), "discardButton")->setFocus();
  QTest::keyClick(child<ActionButton>(alert(), "discardButton"), Qt::Key_Return);
  sync();
  EXPECT_FALSE(w->singleEdit.active());
  EXPECT_FALSE(alertOverlay()->isVisible());
}

// The panel's size follows the window and the mode, and the panel stays centred in the overlay.
TEST_F(SingleFileDialogTest, PanelSizeFollowsTheWindow) {
  // Lifting the minimum size lets the window shrink to the smaller cases.
  window->setMinimumSize(0, 0);
  open();
  const struct {
    int width, height;
    bool choice;
    QSize panel;
  } cases[] = {
      {1440, 920, false, {980, 720}},
      {1000, 700, false, {936, 636}},
      {1440, 920, true, {680, 300}},
      {700, 340, true, {636, 276}},
  };
  for (const auto& c : cases) {
    window->resize(c.width, c.height);
    w->singleEdit.mode = c.choice ? singleEditMode::save : singleEditMode::edit;
    // The save-choice cases carry one staged value, since the save choice is reached only after
    // staging.
    if (c.choice) w->singleEdit.values = {{"00100010", "NEW"}};
    sync();
    // Processing events lets the overlay lay out the panel at its new size before it is measured.
    QApplication::processEvents();
    const auto* panel = child<QFrame>(overlay(), "singleFileDialogPanel");
    ASSERT_NE(panel, nullptr);
    // For example, a 1000 × 700 window while editing gives a 936 × 636 panel.
    EXPECT_EQ(panel->size(), c.panel) << c.width << "x" << c.height << " " << c.choice;
    EXPECT_EQ(panel->geometry().center(), overlay()->rect().center()) << c.width << "x" << c.height;
  }
}

// Each control a screen reader reaches has the expected name. The field list is a four-row table
// whose cells speak the whole row, and Ctrl+C and Enter act on the current row.
TEST_F(SingleFileDialogTest, AScreenReaderFindsTheLabelsAndTheRows) {
  open();
  clickEdit("00100010");
  const struct {
    QWidget* widget;
    const char* name;
  } labelled[] = {
      {d().fieldList(), "单文件全部 Tag"},
      {d().originalBox(), "单文件原始值"},
      {d().valueBox(), "单文件新值"},
      {d().fieldSearch()->input(), "搜索待编辑 Tag"},
      {d().savedList(), "保存文件实际 Tag"},
      {d().savedSearch()->input(), "搜索已保存 Tag"},
      {d().part<SmallIconButton>("closeButton"), "关闭单文件编辑"},
      {d().button("saveButton"), "保存修改"},
  };
  for (const auto& l : labelled) {
    EXPECT_EQ(l.widget->accessibleName(), QString::fromUtf8(l.name)) << l.name;
  }
  EXPECT_EQ(d().part<SmallIconButton>("closeButton")->toolTip(), QStringLiteral("关闭单文件编辑"));
  // Every Tab stop of the editor is named, with a field chosen and without.
  EXPECT_EQ(unnamedTabStops(overlay()), QStringList{});
  // Undo clears the chosen field, so the second check covers the editor without one.
  QTest::keyClick(d().button("undoButton"), Qt::Key_Space);
  sync();
  EXPECT_EQ(unnamedTabStops(overlay()), QStringList{});

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d().fieldList());
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->tableInterface(), nullptr);
  EXPECT_EQ(list->tableInterface()->rowCount(), 4);
  QAccessibleInterface* cell = list->tableInterface()->cellAt(1, 0);
  ASSERT_NE(cell, nullptr);
  // The cell's name is the model's AccessibleTextRole: the keyword, Tag, VR and short value
  // joined.
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("PatientName · 00100010 · PN · DOE^JANE"));
  EXPECT_EQ(cell->text(QAccessible::Description), QStringLiteral("编辑 00100010"));

  // Ctrl+C copies the current row's whole value.
  std::vector<std::string> copied;
  // copyText is replaced so the test records what would go to the clipboard.
  w->copyText = [&](const std::string& value) { copied.push_back(value); };
  d().fieldList()->setFocus();
  d().fieldList()->setCurrentIndex(d().fieldModel()->index(rowOf("00100010")));
  // Copy gives the whole value of the current row, here DOE^JANE.
  QTest::keySequence(d().fieldList(), QKeySequence::Copy);
  EXPECT_EQ(copied, std::vector<std::string>{"DOE^JANE"});

  // Enter on a row chooses it as its edit button does, for those who do not point.
  undoSingleField(*w);
  // Undo and an empty selection leave no chosen field, so the choice made by Enter can be seen.
  w->singleEdit.selected.clear();
  sync();
  QListView* fields = d().fieldList();
  fields->setFocus();
  fields->setCurrentIndex(d().fieldModel()->index(rowOf("00100020")));
  QTest::keyClick(fields, Qt::Key_Return);
  sync();
  EXPECT_EQ(w->singleEdit.selected, "00100020");
}

// A screen reader speaks a dialog's name when the focus enters it: the editor's overlay is a
// dialog named by the title its mode shows, and the discard question an alert whose name is the
// question and whose description is its message.
TEST_F(SingleFileDialogTest, TheDialogIsNamedByItsTitleAndTheQuestionIsAnAlert) {
  open();
  QAccessibleInterface* editor = QAccessible::queryAccessibleInterface(overlay());
  EXPECT_EQ(editor->role(), QAccessible::Dialog);
  EXPECT_EQ(editor->text(QAccessible::Name), QStringLiteral("编辑单个 DICOM 文件"));
  EXPECT_TRUE(editor->state().modal);
  clickEdit("00100010");
  type(QStringLiteral("NEW"));
  click(d().button("stageButton"));
  click(d().button("saveButton"));
  EXPECT_EQ(editor->text(QAccessible::Name), QStringLiteral("选择保存方式")) << "the title follows the mode";
  // There are two Escapes: the first goes back from the save choice to the editor, and the second
  // asks because a value is staged.
  QTest::keyClick(overlay(), Qt::Key_Escape);
  sync();
  QTest::keyClick(overlay(), Qt::Key_Escape);
  sync();
  ASSERT_EQ(w->singleEdit.mode, singleEditMode::discard);
  QAccessibleInterface* question = QAccessible::queryAccessibleInterface(alertOverlay());
  EXPECT_EQ(question->role(), QAccessible::AlertMessage);
  EXPECT_EQ(question->text(QAccessible::Name), QStringLiteral("放弃未保存的修改？"));
  EXPECT_EQ(question->text(QAccessible::Description), QStringLiteral("此文件的修改尚未写入磁盘。"));
  // The focused answer's ancestors lead to the question, where the screen reader finds it.
  QAccessibleInterface* up = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
  while (up && up->role() != QAccessible::AlertMessage) up = up->parent();
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->object(), alertOverlay());
}

// The value box is heard on focus (its focus told before its caret), a refused value is told as
// a notification as the rule dialog's refusal is, and staging a value is told as the footer's count.
TEST_F(SingleFileDialogTest, TheValueBoxIsHeardAndItsRefusalAndAStagedChangeAreTold) {
  open();
  accessibleEvents events;
  // Without a live accessibility bridge no events are recorded, so the test is skipped.
  if (!accessibleEvents::live()) GTEST_SKIP() << "no accessibility bridge on this platform";
  clickEdit("00100010");
  // Choosing a field moves the focus to the value box, which may take an event-loop turn.
  ASSERT_TRUE(QTest::qWaitFor([this] { return d().valueBox()->hasFocus(); }));
  std::vector<QAccessible::Event> toldOfBox;
  for (const auto& e : events.all()) {
    if (e.object == d().valueBox()) toldOfBox.push_back(e.type);
  }
  const auto focus = std::find(toldOfBox.begin(), toldOfBox.end(), QAccessible::Focus);
  ASSERT_NE(focus, toldOfBox.end());
  // No caret move may be announced before the first Focus event for the box.
  EXPECT_EQ(std::find(toldOfBox.begin(), focus, QAccessible::TextCaretMoved), focus) << "the focus before the caret";
  QAccessibleInterface* box = QAccessible::queryAccessibleInterface(d().valueBox());
  EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("单文件新值"));
  EXPECT_EQ(box->role(), QAccessible::EditableText);

  const auto alerts = [&events] {
    QStringList names;
    for (const auto& e : events.of(QAccessible::Alert)) {
      EXPECT_EQ(e.role, QAccessible::Notification);
      names << e.name;
    }
    return names;
  };
  events.clear();
  // The same refused value typed twice yields a single alert.
  type(QStringLiteral("bad"));
  type(QStringLiteral("bad"));
  EXPECT_EQ(alerts(), QStringList{QStringLiteral("值不符合 VR 规则")}) << "told once as it comes";
  // The refusal can be reached with Tab, so it can be read again.
  EXPECT_TRUE(d().label("validation")->focusPolicy() & Qt::TabFocus);
  events.clear();
  type(QStringLiteral("GOOD"));
  EXPECT_EQ(alerts(), QStringList{}) << "the passing line is shown, not told";

  click(d().button("stageButton"));
  // Staging announces the footer's new count.
  EXPECT_EQ(alerts(), QStringList{QStringLiteral("4 / 4 个标签 · 1 项待保存")});
  EXPECT_FALSE(d().label("footer")->focusPolicy() & Qt::TabFocus) << "the footer is no Tab stop";
  events.clear();
  // Typing a search changes the shown count, and that change is not announced.
  QTest::keyClicks(d().fieldSearch()->input(), QStringLiteral("Patient"));
  sync();
  EXPECT_EQ(alerts(), QStringList{}) << "a search changes the shown count without a word";
}

// Return and Space on a row choose an editable field as its edit button does, and leave a
// read-only one unchosen. Tab from the row reaches its edit button, which a screen reader presses.
TEST_F(SingleFileDialogTest, AFieldsEditButtonIsReachedByTheKeyboardAndIsAButtonForAScreenReader) {
  const struct {
    const char* tag;
    Qt::Key key;
    bool chooses;  // a read-only field has no edit button
  } cases[] = {
      {"00100010", Qt::Key_Return, true}, {"00100020", Qt::Key_Space, true}, {"00280010", Qt::Key_Space, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    open();
    QListView* list = d().fieldList();
    list->setFocus();
    list->setCurrentIndex(d().fieldModel()->index(rowOf(c.tag)));
    QTest::keyClick(list, c.key);
    sync();
    EXPECT_EQ(w->singleEdit.selected, c.chooses ? c.tag : "");
    // Each case closes the edit so the next case opens afresh.
    closeSingleFileEdit(*w);
    sync();
  }

  // Tab from a row goes to its edit button, which a screen reader finds by its label and presses.
  open();
  QListView* list = d().fieldList();
  list->setFocus();
  list->setCurrentIndex(d().fieldModel()->index(rowOf("00100010")));
  QTest::keyClick(list, Qt::Key_Tab);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("fieldEditButton"));
  QAccessibleInterface* button = accessibleNamed(QAccessible::queryAccessibleInterface(dialog()),
                                                 QStringLiteral("编辑 00100010"), QAccessible::Button);
  ASSERT_NE(button, nullptr);
  // The press goes through the accessibility action interface, the way a screen reader's press
  // would.
  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->singleEdit.selected.empty(); }));  // an animated click
  EXPECT_EQ(w->singleEdit.selected, "00100010");
}

// Escape in the search first empties it and only then closes the editor. With the search already
// empty, it closes at once.
TEST_F(SingleFileDialogTest, EscapeInTheSearchEmptiesItOrClosesTheEditor) {
  const struct {
    const char* typed;
    bool closes;
  } cases[] = {{"", true}, {"Patient", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    open();
    QLineEdit* search = d().fieldSearch()->input();
    // open() leaves the focus in the search, so typed keys go straight there.
    ASSERT_EQ(QApplication::focusWidget(), search);
    QTest::keyClicks(search, QString::fromUtf8(c.typed));
    sync();
    QTest::keyClick(search, Qt::Key_Escape);
    sync();
    EXPECT_EQ(w->singleEdit.active(), !c.closes);
    if (c.closes) continue;
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(w->singleEdit.query.empty());
    QTest::keyClick(search, Qt::Key_Escape);  // now empty: the editor closes as from its other controls
    sync();
    EXPECT_FALSE(w->singleEdit.active());
  }
}

// Return and Enter press the search's clear button as Space does, and the keyboard stays in the
// search box rather than passing on to the editor's close button as the clear button hides.
TEST_F(SingleFileDialogTest, ReturnOnTheSearchsClearButtonEmptiesItAndStaysInTheBox) {
  open();
  QLineEdit* search = d().fieldSearch()->input();
  auto* clear = selvane::testing::child<SmallIconButton>(d().fieldSearch(), "searchClear");
  // Both keys run in the same open session, and each pass types the search again.
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("Patient"));
    sync();
    ASSERT_TRUE(clear->isVisible());
    clear->setFocus();
    // Key_Enter is the keypad key, so it is sent with the keypad modifier.
    QTest::keyClick(clear, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    sync();
    EXPECT_TRUE(w->singleEdit.active()) << key;
    EXPECT_TRUE(w->singleEdit.query.empty()) << key;
    EXPECT_TRUE(search->text().isEmpty()) << key;
    EXPECT_EQ(QApplication::focusWidget(), search) << key;
  }
}

}  // namespace
}  // namespace selvane::ui
