// The single-file editor in the window: its dismissal by mode, the discard question, the field
// list's search and locks, the guards of its buttons, the panel's size, the saved view.
#include "ui/single_file_ui.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "find_child.h"
#include "test_window.h"
#include "ui/output_preview_ui.h"
#include "ui/workspace_ui.h"
#include "ui/workspace_ui/files_page.h"
#include "workspace/files_page.h"
#include "workspace/single_file.h"

namespace selvane::ui {
namespace {

// Every field gets VM "1". A read-only field also carries its reason, which the model serves as
// the row's tooltip.
SingleFileEditField field(std::string tag, std::string keyword, std::string vr, std::string value,
                          bool editable = true) {
  return SingleFileEditField{std::move(tag),
                             std::move(keyword),
                             std::move(vr),
                             "1",
                             std::move(value),
                             editable,
                             editable ? "" : "只读：仅支持已有的顶层标准文本标签"};
}

// Four fields in this order. The last one, Rows, is read-only with an empty value, so the tests
// can see the lock, the 空值 placeholder and positional keys such as "1:00100010".
SingleFileEditSnapshot snapshot() {
  SingleFileEditSnapshot s;
  s.Path = "/data/study/a.dcm";
  s.SourceHash = "hash";
  s.Fields = {field("00080060", "Modality", "CS", "CT"), field("00100010", "PatientName", "PN", "DOE^JANE"),
              field("00100020", "PatientID", "LO", "P-1"), field("00280010", "Rows", "US", "", false)};
  return s;
}

// The window over a workspace whose opener answers when the test says and whose engine refuses "bad".
class SingleFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engineCalls calls;
    // The engine refuses exactly the value "bad" and passes every other value, so a test changes
    // validity just by what it types.
    calls.ValidateSingleFileValue = [](const SingleFileEditSnapshot&, const std::string&,
                                       const std::string& value) -> std::optional<Error> {
      if (value == "bad") return Error{"值不符合 VR 规则"};
      return std::nullopt;
    };
    w = NewWorkspace(calls, tasks);
    w->SetWindow(win);
    // The opener and the saver only keep their completion callbacks. A test calls opened or saved
    // later to decide when, and with what, the open or the save finishes.
    w->openSingleFile = [this](std::string, auto done) { opened = std::move(done); };
    w->saveSingleFile = [this](SingleFileSaveRequest, auto done) { saved = std::move(done); };
    window = std::make_unique<MainWindow>(*w);
    window->show();
    window->activateWindow();
    // The focus checks in the tests only hold in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->sync();
  }

  // An open edit with its snapshot in.
  void open() {
    beginSingleFileEdit(*w, "/data/study/a.dcm");
    // Completing the open with the fixed snapshot and no error moves the edit from loading into
    // the editor.
    opened(snapshot(), std::nullopt);
    sync();
  }
  void sync() { window->sync(); }
  DialogOverlay* overlay() const { return window->dialogOverlay(MainWindow::singleEditorDialog); }
  DialogOverlay* alertOverlay() const { return window->dialogOverlay(MainWindow::singleDiscardAlert); }
  // This cast relies on the editor overlay's content always being a SingleFileDialog.
  SingleFileDialog* dialog() const { return static_cast<SingleFileDialog*>(overlay()->content()); }
  SingleFileDiscardAlert* alert() const { return static_cast<SingleFileDiscardAlert*>(alertOverlay()->content()); }

  // The row of a tag among the shown fields, -1 when it is not shown.
  int rowOf(const char* tag) const {
    // The search runs over the shown rows only, so a filtered-out tag answers -1.
    const auto* model = dialog()->fieldModel();
    for (int i = 0; i < model->rowCount(); ++i) {
      if (model->index(i).data(SingleFieldModel::tagRole).toString() == QLatin1String(tag)) return i;
    }
    return -1;
  }
  // Clicks the edit button drawn on a field's row.
  void clickEdit(const char* tag) {
    const int row = rowOf(tag);
    ASSERT_GE(row, 0) << tag;
    QListView* list = dialog()->fieldList();
    // The row is scrolled into view first so that visualRect, and the button rectangle derived
    // from it, lie inside the viewport.
    list->scrollTo(dialog()->fieldModel()->index(row));
    const QRect at =
        SingleFieldDelegate::editRect(list->visualRect(dialog()->fieldModel()->index(row)), QString::fromLatin1(tag));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    sync();
  }
  void type(const QString& value) {
    // Setting the text stands in for typing. The following sync lets the window push the new value
    // into the workspace.
    dialog()->valueBox()->setPlainText(value);
    sync();
  }
  void click(QAbstractButton* button) {
    // A hidden or disabled button fails the test here, rather than the click silently doing
    // nothing.
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    sync();
  }

  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<selvane::testing::testWindow> win = std::make_shared<selvane::testing::testWindow>();
  std::unique_ptr<Workspace> w;
  std::unique_ptr<MainWindow> window;
  std::function<void(std::optional<SingleFileEditSnapshot>, std::optional<Error>)> opened;
  std::function<void(std::optional<SingleFileSaveResult>, std::optional<Error>)> saved;
};

TEST_F(SingleFileDialogTest, LoadingThenTheEditorOrTheOpenError) {
  beginSingleFileEdit(*w, "/data/study/a.dcm");
  sync();
  ASSERT_TRUE(overlay()->isVisible());
  EXPECT_EQ(overlay()->panel()->objectName(), QStringLiteral("singleFileDialogPanel"));
  EXPECT_EQ(dialog()->title()->text(), QStringLiteral("编辑单个 DICOM 文件"));
  EXPECT_EQ(dialog()->pathLabel()->toolTip(), QStringLiteral("/data/study/a.dcm"));
  EXPECT_TRUE(dialog()->loadingLabel()->isVisible());
  EXPECT_EQ(dialog()->loadingLabel()->text(), QStringLiteral("正在读取文件和编辑权限…"));
  // bodyState 0 is the empty body. Only the loading line shows until the opener answers.
  EXPECT_EQ(dialog()->bodyState(), 0) << "nothing more while the file is read";

  opened(std::nullopt, Error{"DICOM 文件路径不可访问"});
  sync();
  EXPECT_FALSE(dialog()->loadingLabel()->isVisible());
  EXPECT_TRUE(dialog()->errorStrip()->isVisible());
  EXPECT_EQ(dialog()->errorStrip()->text(), QStringLiteral("DICOM 文件路径不可访问"));
  EXPECT_EQ(dialog()->bodyState(), 0) << "without a snapshot the editor body stays empty";
  // With nothing staged, the close button ends the edit at once without asking.
  QTest::mouseClick(dialog()->closeButton(), Qt::LeftButton);
  EXPECT_FALSE(w->singleEdit.active());

  open();
  EXPECT_EQ(dialog()->bodyState(), 1);
  EXPECT_EQ(QApplication::focusWidget(), dialog()->fieldSearch()->input()) << "the keyboard starts at the search";
  EXPECT_FALSE(dialog()->errorStrip()->isVisible());
  EXPECT_TRUE(dialog()->noSelection()->isVisible());
  // The footer reads shown / total tags, then the number of staged values. Here all four fields
  // are shown and none is staged.
  EXPECT_EQ(dialog()->footer()->text(), QStringLiteral("4 / 4 个标签 · 0 项待保存"));
  EXPECT_FALSE(dialog()->saveButton()->isEnabled()) << "nothing changed, nothing to save";
  const auto* model = dialog()->fieldModel();
  // Keys are "position:tag", so PatientName, the second field, is "1:00100010".
  EXPECT_EQ(model->index(1).data(SingleFieldModel::keyRole).toString(), QStringLiteral("1:00100010"));
  EXPECT_EQ(model->index(3).data(Qt::ToolTipRole).toString(), QStringLiteral("只读：仅支持已有的顶层标准文本标签"));
  // The editor shows an empty value as the placeholder 空值. The saved view, by contrast, keeps it
  // empty.
  EXPECT_EQ(model->index(3).data(SingleFieldModel::valueRole).toString(), QStringLiteral("空值"));
}

TEST_F(SingleFileDialogTest, DismissalFollowsTheMode) {
  open();
  clickEdit("00100010");
  type(QStringLiteral("NEW"));
  click(dialog()->stageButton());
  click(dialog()->saveButton());
  // Staging a value and pressing save moves the mode to "save", which is the save choice.
  ASSERT_EQ(w->singleEdit.mode, "save");

  // The save choice: back to the editor with the staged values.
  QTest::keyClick(overlay(), Qt::Key_Escape);
  sync();
  EXPECT_EQ(w->singleEdit.mode, "edit");
  EXPECT_EQ(w->singleEdit.values.size(), 1u);
  EXPECT_EQ(dialog()->bodyState(), 1);

  // While saving nothing dismisses it, neither Escape nor the backdrop nor the close button.
  click(dialog()->saveButton());
  // An in-place save starts and stays running, because the saved callback is held and not called
  // yet.
  click(dialog()->inPlaceButton());
  ASSERT_TRUE(w->singleEdit.saving);
  EXPECT_FALSE(dialog()->closeButton()->isEnabled());
  QTest::keyClick(overlay(), Qt::Key_Escape);
  // The point (3, 3) lies on the backdrop outside the panel. The click must not dismiss the dialog
  // while a save runs.
  QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(3, 3));
  sync();
  EXPECT_EQ(w->singleEdit.mode, "save");
  EXPECT_TRUE(w->singleEdit.saving);
  // A failed save returns to the editor, with the saver's message in the error strip.
  saved(std::nullopt, Error{"原文件已改变，请重新打开 Tag 预览后再编辑；未保存"});
  sync();
  ASSERT_EQ(w->singleEdit.mode, "edit");
  EXPECT_EQ(dialog()->errorStrip()->text(), QStringLiteral("原文件已改变，请重新打开 Tag 预览后再编辑；未保存"));

  // The editor with staged values asks; the question stays until one of its buttons answers.
  QTest::mouseClick(overlay(), Qt::LeftButton, {}, QPoint(3, 3));
  sync();
  ASSERT_EQ(w->singleEdit.mode, "discard");
  EXPECT_FALSE(overlay()->isVisible());
  ASSERT_TRUE(alertOverlay()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), alert()->keepButton()) << "the safe answer has the focus";
  window->repaint();
  QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
  // The screenshot of the question is written as a test artifact to look at, and the save must
  // succeed.
  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/single-file-discard-question.png")));
  // Neither Escape nor a backdrop click answers the question. Only its buttons do.
  QTest::keyClick(alertOverlay(), Qt::Key_Escape);
  QTest::mouseClick(alertOverlay(), Qt::LeftButton, {}, QPoint(3, 3));
  sync();
  EXPECT_EQ(w->singleEdit.mode, "discard");
  EXPECT_TRUE(alertOverlay()->isVisible());
  EXPECT_EQ(alert()->keepButton()->text(), QStringLiteral("继续编辑"));
  EXPECT_EQ(alert()->discardButton()->text(), QStringLiteral("放弃修改"));

  click(alert()->keepButton());
  EXPECT_EQ(w->singleEdit.mode, "edit");
  EXPECT_TRUE(overlay()->isVisible());
  EXPECT_EQ(w->singleEdit.values.size(), 1u);

  // Asked from the save choice (its close button), "继续编辑" still leads to the editor.
  click(dialog()->saveButton());
  ASSERT_EQ(w->singleEdit.mode, "save");
  // The close button of the save choice asks the same question.
  click(dialog()->closeButton());
  ASSERT_EQ(w->singleEdit.mode, "discard");
  click(alert()->keepButton());
  EXPECT_EQ(w->singleEdit.mode, "edit") << "back to the editor, not to the save choice";
  EXPECT_EQ(dialog()->bodyState(), 1);

  // Escape typed in the value box reaches the window too.
  QTest::keyClick(dialog()->valueBox(), Qt::Key_Escape);
  // This is checked before sync, so Escape from the value box changes the workspace's mode at
  // once.
  EXPECT_EQ(w->singleEdit.mode, "discard");
  sync();
  click(alert()->keepButton());

  // Cancel asks too. Return on the focused discard button ends the edit and hides the alert.
  click(dialog()->cancelButton());
  ASSERT_EQ(w->singleEdit.mode, "discard");
  alert()->discardButton()->setFocus();
  QTest::keyClick(alert()->discardButton(), Qt::Key_Return);
  sync();
  EXPECT_FALSE(w->singleEdit.active());
  EXPECT_FALSE(alertOverlay()->isVisible());
}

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
  SearchInput* search = dialog()->fieldSearch();
  for (const auto& c : cases) {
    // The search is cleared before each query, because typing would otherwise add to the previous
    // one.
    auto* clear = selvane::testing::child<SmallIconButton>(search, "searchClear");
    if (clear->isVisible()) QTest::mouseClick(clear, Qt::LeftButton);
    QTest::keyClicks(search->input(), QString::fromUtf8(c.query));
    sync();
    std::vector<std::string> tags;
    for (int i = 0; i < dialog()->fieldModel()->rowCount(); ++i) {
      tags.push_back(bytes(dialog()->fieldModel()->index(i).data(SingleFieldModel::tagRole).toString()));
    }
    EXPECT_EQ(tags, std::vector<std::string>(c.shown.begin(), c.shown.end())) << c.query;
    // The first count in the footer follows the filter. The total stays 4.
    EXPECT_EQ(dialog()->footer()->text(), QStringLiteral("%1 / 4 个标签 · 0 项待保存").arg(c.shown.size())) << c.query;
  }
  // "patient" matches PatientName and PatientID. The second match, PatientID, is at shown position
  // 1, so its key is "1:00100020".
  QTest::keyClicks(search->input(), QStringLiteral("patient"));
  sync();
  EXPECT_EQ(dialog()->fieldModel()->index(1).data(SingleFieldModel::keyRole).toString(), QStringLiteral("1:00100020"))
      << "keys count positions among the shown fields";
}

TEST_F(SingleFileDialogTest, LiveValidationAndTheLockOfAnUnstagedChange) {
  open();
  clickEdit("00280010");
  // Rows is read-only and has no edit button, so the click chooses nothing.
  EXPECT_TRUE(w->singleEdit.selected.empty()) << "a read-only field has no edit button";
  clickEdit("00100010");
  ASSERT_EQ(w->singleEdit.selected, "00100010");
  EXPECT_EQ(dialog()->detailKeyword()->text(), QStringLiteral("PatientName"));
  EXPECT_EQ(dialog()->detailMeta()->text(), QStringLiteral("00100010 · VR PN · VM 1"));
  EXPECT_EQ(dialog()->originalBox()->toPlainText(), QStringLiteral("DOE^JANE"));
  EXPECT_TRUE(dialog()->originalBox()->isReadOnly());
  EXPECT_EQ(dialog()->valueBox()->toPlainText(), QStringLiteral("DOE^JANE"));
  EXPECT_EQ(dialog()->validation()->text(), QStringLiteral("通过标签格式校验 · 保存时再次校验"));
  EXPECT_FALSE(dialog()->unstagedHint()->isVisible());
  EXPECT_TRUE(dialog()->fieldModel()->editEnabled());

  // Every keystroke is checked: a refused value shows the engine's message and blocks both buttons.
  dialog()->valueBox()->setFocus();
  // Selecting all text first makes the keystrokes replace DOE^JANE with "bad".
  dialog()->valueBox()->selectAll();
  QTest::keyClicks(dialog()->valueBox(), QStringLiteral("bad"));
  sync();
  EXPECT_EQ(w->singleEdit.value, "bad");
  EXPECT_EQ(dialog()->validation()->text(), QStringLiteral("值不符合 VR 规则"));
  EXPECT_EQ(dialog()->validation()->property("tone").toString(), QStringLiteral("danger"));
  EXPECT_FALSE(dialog()->stageButton()->isEnabled());
  EXPECT_FALSE(dialog()->saveButton()->isEnabled());
  EXPECT_TRUE(dialog()->unstagedHint()->isVisible());
  EXPECT_FALSE(dialog()->fieldModel()->editEnabled()) << "every field's edit button is disabled";
  // While the refused change is unstaged, clicking another field's button leaves the selection
  // where it was.
  clickEdit("00100020");
  EXPECT_EQ(w->singleEdit.selected, "00100010") << "another field cannot be chosen now";

  // Three backspaces erase "bad", leaving an empty box for "NEW".
  QTest::keyClick(dialog()->valueBox(), Qt::Key_Backspace);
  QTest::keyClick(dialog()->valueBox(), Qt::Key_Backspace);
  QTest::keyClick(dialog()->valueBox(), Qt::Key_Backspace);
  QTest::keyClicks(dialog()->valueBox(), QStringLiteral("NEW"));
  sync();
  EXPECT_EQ(w->singleEdit.value, "NEW");
  EXPECT_EQ(dialog()->validation()->property("tone").toString(), QStringLiteral("success"));
  EXPECT_TRUE(dialog()->stageButton()->isEnabled());
  EXPECT_TRUE(dialog()->saveButton()->isEnabled()) << "a valid change alone may be saved";

  // Undo lifts the lock; so does staging.
  click(dialog()->undoButton());
  EXPECT_EQ(dialog()->valueBox()->toPlainText(), QStringLiteral("DOE^JANE"));
  EXPECT_FALSE(dialog()->unstagedHint()->isVisible());
  EXPECT_TRUE(dialog()->fieldModel()->editEnabled());
  type(QStringLiteral("NEW"));
  EXPECT_FALSE(dialog()->fieldModel()->editEnabled());
  // Staging records the value, lifts the lock and raises the footer's staged count to 1.
  click(dialog()->stageButton());
  EXPECT_TRUE(dialog()->fieldModel()->editEnabled());
  EXPECT_FALSE(dialog()->unstagedHint()->isVisible());
  EXPECT_TRUE(dialog()->fieldModel()->index(rowOf("00100010")).data(SingleFieldModel::stagedRole).toBool());
  EXPECT_EQ(dialog()->footer()->text(), QStringLiteral("4 / 4 个标签 · 1 项待保存"));
  clickEdit("00100020");
  EXPECT_EQ(w->singleEdit.selected, "00100020");
  EXPECT_EQ(dialog()->valueBox()->toPlainText(), QStringLiteral("P-1"));
  // Save stays enabled after choosing another field, because a staged value is still waiting.
  EXPECT_TRUE(dialog()->saveButton()->isEnabled()) << "staged values may be saved with nothing changed here";
}

TEST_F(SingleFileDialogTest, SaveStagesAValidUnstagedChangeAndOpensTheSaveChoice) {
  open();
  clickEdit("00100020");
  type(QStringLiteral("bad"));
  EXPECT_FALSE(dialog()->saveButton()->isEnabled());
  type(QStringLiteral("P-2"));
  // Pressing save with a valid unstaged value stages it first, so values holds P-2 when the save
  // choice opens.
  click(dialog()->saveButton());
  EXPECT_EQ(w->singleEdit.mode, "save");
  EXPECT_EQ(w->singleEdit.values, (std::map<std::string, std::string>{{"00100020", "P-2"}}));
  EXPECT_EQ(dialog()->bodyState(), 2);
  EXPECT_EQ(dialog()->title()->text(), QStringLiteral("选择保存方式"));
  EXPECT_EQ(dialog()->choiceText()->text(), QStringLiteral("1 个标签即将保存，选择保存位置。"));
  EXPECT_FALSE(dialog()->savingRow()->isVisible());

  // The copy's panel is open: every button waits and the spinner turns.
  w->chooseSingleDestination = [](std::string, auto) {};
  click(dialog()->copyButton());
  EXPECT_TRUE(w->singleEdit.saving);
  EXPECT_TRUE(dialog()->savingRow()->isVisible());
  EXPECT_TRUE(dialog()->savingIcon()->isVisible());
  for (QAbstractButton* b :
       {static_cast<QAbstractButton*>(dialog()->backButton()), static_cast<QAbstractButton*>(dialog()->inPlaceButton()),
        static_cast<QAbstractButton*>(dialog()->copyButton())}) {
    EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
  }
}

TEST_F(SingleFileDialogTest, PanelSizeFollowsTheWindow) {
  // Lowering the window's minimum lets the small cases below actually take effect.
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
    // The mode and the staged value are set directly, so that only the size depends on the case.
    w->singleEdit.mode = c.choice ? "save" : "edit";
    if (c.choice) w->singleEdit.values = {{"00100010", "NEW"}};
    sync();
    // Processing events lets the overlay lay out the panel at the new size before it is measured.
    QApplication::processEvents();
    EXPECT_EQ(overlay()->panel()->size(), c.panel) << c.width << "x" << c.height << " " << c.choice;
    EXPECT_EQ(overlay()->panel()->geometry().center(), overlay()->rect().center()) << c.width << "x" << c.height;
  }
}

TEST_F(SingleFileDialogTest, SavedViewShowsTheReadBackOrAWarning) {
  open();
  TagPreview listing;
  listing.Path = "/data/study/a.dcm";
  // Three read-back rows, the last one nested under a sequence path. The nested row's Path differs
  // from its tag number.
  listing.Rows = {TagValue{"00100010", "00100010", "PatientName", "PN", "NEW", 0, false},
                  TagValue{"00100020", "00100020", "PatientID", "LO", "", 0, false},
                  TagValue{"00081115/0/0020000E", "0020000E", "SeriesInstanceUID", "UI", "1.2.3", 2, false}};
  auto& e = w->singleEdit;
  e.mode = "saved";
  e.verified = true;
  // The saved listing takes the tag-number form that the editor's search refuses, so this query
  // keeps exactly PatientName.
  e.query = "(0010,0010)";
  e.saved = std::make_shared<const SingleFileSaveResult>(
      SingleFileSaveResult{"/data/study/a.dcm", "/data/study/.selvane-backups/original-x.dcm.bak", 1, listing});
  sync();
  ASSERT_EQ(dialog()->bodyState(), 3);
  EXPECT_EQ(dialog()->title()->text(), QStringLiteral("已保存并校验"));
  EXPECT_EQ(dialog()->savedPath()->text(), QStringLiteral("/data/study/a.dcm"));
  EXPECT_EQ(dialog()->backupLabel()->text(),
            QStringLiteral("原文件备份：/data/study/.selvane-backups/original-x.dcm.bak"));
  EXPECT_TRUE(dialog()->readBackNote()->isVisible());
  EXPECT_FALSE(dialog()->warning()->isVisible());
  // The editor's last search narrows the listing, with the tag-number rule of the tag lists.
  EXPECT_EQ(dialog()->savedSearch()->input()->text(), QStringLiteral("(0010,0010)"));
  ASSERT_EQ(dialog()->savedModel()->rowCount(), 1);
  EXPECT_EQ(dialog()->savedModel()->index(0).data(SavedTagModel::keyRole).toString(), QStringLiteral("00100010"));
  QTest::mouseClick(selvane::testing::child<SmallIconButton>(dialog()->savedSearch(), "searchClear"), Qt::LeftButton);
  QTest::keyClicks(dialog()->savedSearch()->input(), QStringLiteral("patientid"));
  sync();
  ASSERT_EQ(dialog()->savedModel()->rowCount(), 1);
  // PatientID's value was read back empty. The saved model gives an empty string where the editor
  // showed 空值.
  EXPECT_EQ(dialog()->savedModel()->index(0).data(SavedTagModel::valueRole).toString(), QString())
      << "an empty value is an empty line, not 空值";
  EXPECT_EQ(dialog()->savedModel()->index(0).data(Qt::DisplayRole).toString(),
            QStringLiteral("00100020 · PatientID · LO"));
  const QSize emptyRow = dialog()->savedList()->sizeHintForIndex(dialog()->savedModel()->index(0));
  // The row height is 56 px, the same as the worked height in SavedTagDelegate::sizeHint.
  EXPECT_EQ(emptyRow.height(), 9 + 16 + 4 + 17 + 9 + 1) << "the empty value keeps its one line";

  // The folder: absent opener disables the button; a failing one reports in the strip.
  EXPECT_FALSE(dialog()->openFolderButton()->isEnabled());
  w->openOutputPath = [](const std::string&) { return std::optional<Error>(Error{"没有可用的文件管理器"}); };
  sync();
  click(dialog()->openFolderButton());
  EXPECT_EQ(dialog()->errorStrip()->text(), QStringLiteral("无法打开保存目录：没有可用的文件管理器"));
  EXPECT_EQ(dialog()->bodyState(), 3) << "the saved view stays";
  // A busy workspace, such as a re-scan after the save, keeps the done button disabled.
  w->busy = "正在更新文件信息";
  sync();
  EXPECT_FALSE(dialog()->doneButton()->isEnabled()) << "the re-scan is still running";
  w->busy.clear();

  // A committed save whose read-back failed: the warning instead of the listing.
  e.verified = false;
  e.err = "文件已经保存；保存后校验未完成：文件已保存，但保存后的完整性回读未通过";
  e.saved =
      std::make_shared<const SingleFileSaveResult>(SingleFileSaveResult{"/out/a-edited.dcm", "", 1, std::nullopt});
  sync();
  EXPECT_EQ(dialog()->title()->text(), QStringLiteral("文件已保存 · 请检查"));
  EXPECT_TRUE(dialog()->warning()->isVisible());
  EXPECT_FALSE(dialog()->savedList()->isVisible());
  EXPECT_FALSE(dialog()->backupLabel()->isVisible()) << "a copy has no backup";
  EXPECT_TRUE(dialog()->errorStrip()->isVisible());
  click(dialog()->doneButton());
  EXPECT_FALSE(w->singleEdit.active()) << "nothing is pending after a save: done closes at once";
}

TEST_F(SingleFileDialogTest, AScreenReaderFindsTheLabelsAndTheRows) {
  open();
  clickEdit("00100010");
  const struct {
    QWidget* widget;
    const char* name;
  } labelled[] = {
      {dialog()->fieldList(), "单文件全部 Tag"},   {dialog()->originalBox(), "单文件原始值"},
      {dialog()->valueBox(), "单文件新值"},        {dialog()->fieldSearch()->input(), "搜索待编辑 Tag"},
      {dialog()->savedList(), "保存文件实际 Tag"}, {dialog()->savedSearch()->input(), "搜索已保存 Tag"},
      {dialog()->closeButton(), "关闭单文件编辑"}, {dialog()->saveButton(), "保存修改"},
  };
  for (const auto& l : labelled) {
    EXPECT_EQ(l.widget->accessibleName(), QString::fromUtf8(l.name)) << l.name;
  }
  EXPECT_EQ(dialog()->closeButton()->toolTip(), QStringLiteral("关闭单文件编辑"));

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(dialog()->fieldList());
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->tableInterface(), nullptr);
  EXPECT_EQ(list->tableInterface()->rowCount(), 4);
  QAccessibleInterface* cell = list->tableInterface()->cellAt(1, 0);
  ASSERT_NE(cell, nullptr);
  // A field row's accessible name is keyword, tag, VR and value. Its description names the edit
  // button.
  EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("PatientName · 00100010 · PN · DOE^JANE"));
  EXPECT_EQ(cell->text(QAccessible::Description), QStringLiteral("编辑 00100010"));

  // Ctrl+C copies the current row's whole value.
  std::vector<std::string> copied;
  // copyText is captured when the shortcut fires, so a hook set here is the one called.
  w->copyText = [&](const std::string& value) { copied.push_back(value); };
  dialog()->fieldList()->setFocus();
  dialog()->fieldList()->setCurrentIndex(dialog()->fieldModel()->index(rowOf("00100010")));
  QTest::keySequence(dialog()->fieldList(), QKeySequence::Copy);
  EXPECT_EQ(copied, std::vector<std::string>{"DOE^JANE"});

  // Enter on a row chooses it as its edit button does, for those who do not point.
  undoSingleField(*w);
  w->singleEdit.selected.clear();
  sync();
  QListView* fields = dialog()->fieldList();
  fields->setFocus();
  fields->setCurrentIndex(dialog()->fieldModel()->index(rowOf("00100020")));
  QTest::keyClick(fields, Qt::Key_Return);
  sync();
  EXPECT_EQ(w->singleEdit.selected, "00100020");
}

TEST(SingleFileEditButtons, GuardsAndTheOutputTagPage) {
  const struct {
    const char* name;
    bool demo;
    const char* busy;
    bool editing;
    const char* path;
    bool shown, enabled;
  } cases[] = {
      {"idle", false, "", false, "/out/a.dcm", true, true},
      {"demonstration", true, "", false, "/out/a.dcm", false, false},
      {"a job runs", false, "正在预览", false, "/out/a.dcm", true, false},
      {"another edit", false, "", true, "/out/a.dcm", true, false},
      {"no path", false, "", false, "", true, false},
  };
  for (const auto& c : cases) {
    // A fresh workspace for each case, so no guard carries over from the one before.
    auto w = NewWorkspace({}, std::make_shared<manualTaskRunner>());
    w->openSingleFile = [](std::string, auto) {};
    w->demo = c.demo;
    w->busy = c.busy;
    if (c.editing) w->singleEdit.mode = "edit";
    QWidget holder;
    SingleFileEditButton button(
        *w, [] {}, &holder);
    button.sync(*w, c.path);
    EXPECT_EQ(button.isVisibleTo(&holder), c.shown) << c.name;
    EXPECT_EQ(button.isEnabled(), c.enabled) << c.name;
    EXPECT_EQ(button.text(), QStringLiteral("修改此文件")) << c.name;
  }

  auto w = NewWorkspace({}, std::make_shared<manualTaskRunner>());
  w->openSingleFile = [](std::string, auto) {};
  OutputTagsPage page(
      *w, [] {}, nullptr);
  w->outputTags.path = "/out/a.dcm";
  page.sync(*w);
  auto* edit = selvane::testing::child<SingleFileEditButton>(&page, "outputEdit");
  ASSERT_TRUE(edit->isEnabled());
  // The click begins an edit of the page's shown output path. That edit then counts as another
  // edit, and the button is disabled.
  edit->click();
  EXPECT_EQ(w->singleEdit.path, "/out/a.dcm") << "the page's shown output file is edited";
  page.sync(*w);
  EXPECT_FALSE(edit->isEnabled());
}

}  // namespace
}  // namespace selvane::ui
