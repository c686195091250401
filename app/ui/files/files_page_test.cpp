/*
 * Drives FilesPage inside the application window over the real workspace. Each test writes
 * generated DICOM files into a temporary folder and imports them. It then clicks rows, types into
 * the file and tag searches or opens the full value dialog. It checks the page's labels, the table
 * and tag models, the workspace fields, accessibility events and the widgets' geometry. Widgets
 * are found by object name below the page or the inspector, and every action is followed by
 * settle() before its results are read; tests that set or drop the scan by hand also rely on a
 * settle to carry the change to the page.
 */
#include "ui/files/files_page.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QModelIndex>
#include <QPlainTextEdit>
#include <QPoint>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTableView>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "ct_study.h"
#include "dicom_builder.h"
#include "find_child.h"
#include "fixture_tags.h"
#include "page_geometry.h"
#include "platform/shell.h"
#include "platform/update/update_service.h"
#include "test_files.h"
#include "test_window.h"
#include "ui/files/file_inspector.h"
#include "ui/files/file_table_model.h"
#include "ui/image/dicom_image_view.h"
#include "ui/single_file/single_file_edit_button.h"
#include "ui/tags/full_value_dialog.h"
#include "ui/tags/source_tag_list.h"
#include "ui/tags/tag_list_model.h"
#include "ui/tags/tag_row_delegate.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/window/dialog_overlay.h"
#include "window_test.h"
#include "workspace/engine_types.h"
#include "workspace/files_page.h"
#include "workspace/image_preview.h"
#include "workspace/records.h"
#include "workspace/single_file_editor.h"
#include "workspace/source_preview.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;
using selvane::testing::patientIDTag;
using selvane::testing::patientNameTag;

// The real workspace and engine over generated files, with tasks and posted steps run by the test.
class FilesPageTest : public windowTest {
 protected:
  // copyText is pointed at copyToClipboard before the window opens, so copies made through the
  // workspace reach the system clipboard that the full value test reads back.
  void SetUp() override {
    windowTest::SetUp();
    w->copyText = copyToClipboard;
    openWindow();
  }
  // Runs the workspace's import and then settles, so the scan, the table's rows and the first
  // file's selection are in place when it returns.
  void import(const std::vector<std::string>& paths) {
    w->importPaths(paths);
    settle();
  }
  FilesPage* page() const { return child<FilesPage>(window.get(), "filesPage"); }
  QTableView* table() const { return child<QTableView>(page(), "fileTable"); }
  FileTableModel* model() const { return qobject_cast<FileTableModel*>(table()->model()); }
  // The inspector holds its own SearchInput also named searchInput, so the file search is looked
  // up inside the filesSearchRow frame to tell the two apart.
  SearchInput* fileSearch() const { return child<SearchInput>(child<QFrame>(page(), "filesSearchRow"), "searchInput"); }
  QLabel* label(const char* name) const { return child<QLabel>(page(), name); }
  FileInspector* inspector() const { return child<FileInspector>(page(), "fileInspector"); }
  DicomImageView* firstFrame() const { return child<DicomImageView>(inspector(), "firstFrame"); }
  SourceTagList* tagList() const { return child<SourceTagList>(inspector(), "tagList"); }
  SearchInput* tagSearch() const { return child<SearchInput>(inspector(), "searchInput"); }
  QListView* tagView() const { return child<QListView>(inspector(), "tagListView"); }
  const TagListModel* tagModel() const { return qobject_cast<const TagListModel*>(tagView()->model()); }
  QLabel* tagLine(const char* name) const { return child<QLabel>(inspector(), name); }
  // Clicks the centre of the row's cell in column 1 on the viewport, as a user would, and settles
  // before returning so the selection's sync has run.
  void clickRow(int row) {
    QTableView* table = this->table();
    const QRect cell = table->visualRect(model()->index(row, 1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    settle();
  }
  // The tag codes of the rows the tag model keeps, in its order and in compact form such as
  // 00100010, so tests can compare whole lists after a search.
  std::vector<std::string> shownTags() const {
    std::vector<std::string> out;
    const auto* model = tagModel();
    for (int i = 0; i < model->rowCount(); ++i) out.push_back(model->row(i)->Tag);
    return out;
  }

  dicomtest::tempFolder dir;
};

TEST_F(FilesPageTest, SelectingARowShowsItsTagsAndItsFirstFrame) {
  // Three generated files in one study and one series, as the summary counts them; the first and
  // third are later checked by the names IM0001.dcm and IM0003.dcm.
  const auto study = selvane::testing::writeCtStudy(dir, 3);
  import({dir.file("study")});
  ASSERT_TRUE(w->scan) << w->err;
  ASSERT_TRUE(page()->isVisible());
  EXPECT_EQ(label("scanSummary")->text(), QStringLiteral("3 个文件 · 1 项检查 · 1 个序列"));
  EXPECT_EQ(label("validCount")->text(), QStringLiteral("3 个可处理"));
  EXPECT_FALSE(label("unreadableCount")->isVisible());
  ASSERT_EQ(model()->rowCount(), 3);
  EXPECT_EQ(table()->accessibleName(), QStringLiteral("DICOM 文件列表"));
  // Column 3 is the status column; its header and each valid file's cell carry fixed texts.
  EXPECT_EQ(model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("状态"));
  EXPECT_EQ(model()->index(0, 3).data().toString(), QStringLiteral("可处理"));

  // The import selects the first file; its listing and frame load from the sync that shows it.
  FileInspector* inspector = this->inspector();
  ASSERT_TRUE(inspector->isVisible());
  EXPECT_EQ(child<QLabel>(inspector, "inspectedFileName")->toolTip(), QStringLiteral("IM0001.dcm"));
  EXPECT_TRUE(firstFrame()->showsImage()) << firstFrame()->shownText().toStdString();
  EXPECT_EQ(firstFrame()->height(), 148) << "920 px of content";
  const auto tags = shownTags();
  // Tags are listed in compact form: (0010,0010) appears as 00100010.
  EXPECT_NE(std::find(tags.begin(), tags.end(), "00100010"), tags.end());
  EXPECT_NE(std::find(tags.begin(), tags.end(), "00081150"), tags.end()) << "the nested row is listed";
  EXPECT_TRUE(tagLine("tagListFooter")->text().endsWith(QStringLiteral("个 Tag · 实际文件 · 含数值与 Sequence")));

  // Row 2 is the third file; the click moves fileIndex to 2 and the tag listing follows, its
  // preview path becoming study[2].
  clickRow(2);
  EXPECT_EQ(w->fileIndex, 2);
  EXPECT_EQ(child<QLabel>(inspector, "inspectedFileName")->toolTip(), QStringLiteral("IM0003.dcm"));
  EXPECT_TRUE(firstFrame()->showsImage());
  ASSERT_TRUE(w->sourceTags.preview);
  EXPECT_EQ(w->sourceTags.preview->Path, study[2]);

  // The tag search narrows the list; (0010,0010) finds the patient's name.
  tagSearch()->input()->setFocus();
  // The parenthesised form typed here matches the compact code 00100010 and leaves that one row;
  // the footer then starts with the shown count over the total.
  QTest::keyClicks(tagSearch()->input(), QStringLiteral("(0010,0010)"));
  settle();
  EXPECT_EQ(shownTags(), std::vector<std::string>{"00100010"});
  EXPECT_TRUE(tagLine("tagListFooter")->text().startsWith(QStringLiteral("1 / ")));

  // A search that leaves fewer files than the selected position closes the inspector.
  QTest::keyClicks(fileSearch()->input(), QStringLiteral("IM0001"));
  settle();
  EXPECT_EQ(model()->rowCount(), 1);
  EXPECT_EQ(w->fileIndex, -1);
  EXPECT_FALSE(inspector->isVisible());
}

TEST_F(FilesPageTest, AFileThatFailedToParseShowsInvalidAndItsErrorAboveTheList) {
  selvane::testing::writeCtStudy(dir, 1);
  // A header with the patient name, then a patient ID element whose LO length field claims 400
  // bytes while only the five bytes of "short" follow.
  std::string broken = dicomtest::fileBuilder().text(patientNameTag, "PN", "X").build();
  broken += dicomtest::tagBytes(patientIDTag) + "LO" + dicomtest::le16(400) + "short";  // runs past the end
  dir.write("study/broken.dcm", broken);
  import({dir.file("study")});
  ASSERT_TRUE(w->scan) << w->err;
  ASSERT_EQ(model()->rowCount(), 2);
  // The table's order is not assumed; the broken file is found by its name.
  int bad = -1;
  for (int i = 0; i < 2; ++i) {
    if (model()->file(i)->FileName == "broken.dcm") bad = i;
  }
  ASSERT_GE(bad, 0);
  EXPECT_EQ(model()->index(bad, 3).data().toString(), QStringLiteral("无效"));
  // The invalid file's status text and its danger colour in ForegroundRole both come from column
  // 3.
  EXPECT_EQ(model()->index(bad, 3).data(Qt::ForegroundRole).value<QColor>(), dangerColor());
  // With one invalid file in the scan, the page's unreadable count is shown.
  EXPECT_TRUE(label("unreadableCount")->isVisible());

  clickRow(bad);
  const QLabel* error = child<QLabel>(inspector(), "fileError");
  ASSERT_FALSE(model()->file(bad)->Error.empty());
  EXPECT_TRUE(error->isVisible());
  // The inspector's error line shows the file's own parse error, converted with text().
  EXPECT_EQ(error->text(), text(model()->file(bad)->Error));
  // The image box and the tag list show the engine's own messages; the page keeps working.
  EXPECT_FALSE(firstFrame()->showsImage());
  EXPECT_FALSE(firstFrame()->shownText().isEmpty());
  // With two rows the other one is 1 - bad: 0 becomes 1 and 1 becomes 0; choosing the valid file
  // hides the error line and brings the frame back.
  clickRow(1 - bad);
  EXPECT_FALSE(child<QLabel>(inspector(), "fileError")->isVisible());
  EXPECT_TRUE(firstFrame()->showsImage());
}

// Why files cannot be read is heard as it comes, on the page (the count) and in the inspector (the
// chosen file's reason), as notifications that Tab reaches.
TEST_F(FilesPageTest, AnInvalidFilesReasonIsToldAndTabReachesIt) {
  accessibleEvents events;
  if (!accessibleEvents::live()) GTEST_SKIP() << "no accessibility bridge on this platform";
  selvane::testing::writeCtStudy(dir, 1);
  std::string broken = dicomtest::fileBuilder().text(patientNameTag, "PN", "X").build();
  broken += dicomtest::tagBytes(patientIDTag) + "LO" + dicomtest::le16(400) + "short";  // runs past the end
  dir.write("study/broken.dcm", broken);
  import({dir.file("study")});
  ASSERT_TRUE(w->scan) << w->err;
  // Collects the names of the Alert events recorded so far, and checks along the way that each
  // came from an object with the Notification role.
  const auto told = [&events] {
    QStringList names;
    for (const auto& e : events.of(QAccessible::Alert)) {
      EXPECT_EQ(e.role, QAccessible::Notification) << e.name.toStdString();
      names << e.name;
    }
    return names;
  };
  ASSERT_GT(w->scan->Unreadable, 0);
  // The unreadable count was told during the import, with the same text that unreadableText gives
  // for the scan.
  EXPECT_TRUE(told().contains(text(unreadableText(*w->scan)))) << told().join('|').toStdString();
  int bad = -1;
  for (int i = 0; i < model()->rowCount(); ++i) {
    if (model()->file(i)->FileName == "broken.dcm") bad = i;
  }
  ASSERT_GE(bad, 0);
  // Clears what the import told, so only the alerts that follow the click are compared.
  events.clear();
  clickRow(bad);
  const QString reason = text(model()->file(bad)->Error);
  ASSERT_FALSE(reason.isEmpty());
  EXPECT_TRUE(told().contains(reason)) << told().join('|').toStdString();
  // Heard once: as the inspector's line, shown and given its text in one sync; the tag list's
  // failure to read the same file is shown and not told again.
  EXPECT_EQ(events.notificationsShown(), QStringList{reason});
  // The quiet error line may appear only after the click's settle, so the event loop is spun for
  // up to 5000 ms until it shows before the notifications are compared again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tagLine("tagListQuietError")->isVisible(); }, 5000));
  EXPECT_EQ(events.notificationsShown(), QStringList{reason});
  // Both the page's count and the inspector's error line must take Tab focus and report the
  // Notification role, so keyboard users can reach them.
  for (QWidget* message : {static_cast<QWidget*>(label("unreadableCount")), child<QWidget>(inspector(), "fileError")}) {
    EXPECT_TRUE(message->focusPolicy() & Qt::TabFocus) << message->objectName().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(message)->role(), QAccessible::Notification);
  }
}

TEST_F(FilesPageTest, AFileDeletedAfterTheScanShowsTheReadersMessage) {
  // Two files; the second is deleted after the scan has listed it, so selecting it makes the full
  // tag read fail.
  const auto study = selvane::testing::writeCtStudy(dir, 2);
  import({dir.file("study")});
  ASSERT_TRUE(w->scan);
  std::filesystem::remove(study[1]);
  clickRow(1);
  const QLabel* message = tagLine("tagListError");
  EXPECT_TRUE(message->isVisible());
  // The message is a fixed prefix followed by the reader's own text, so it must be longer than the
  // prefix alone.
  EXPECT_TRUE(message->text().startsWith(QStringLiteral("无法读取文件的完整 Tag：")));
  EXPECT_GT(message->text().size(), QStringLiteral("无法读取文件的完整 Tag：").size());
  // The first frame of the missing file is not drawn either; a text takes its place.
  EXPECT_FALSE(firstFrame()->showsImage());
  EXPECT_FALSE(firstFrame()->shownText().isEmpty());
  EXPECT_TRUE(child<SmallIconButton>(inspector(), "refreshTagsButton")->isEnabled()) << "a re-read stays possible";
}

TEST_F(FilesPageTest, TheFullValueDialogCopiesAndClosesOnEscapeAndOnTheBackdrop) {
  // One file, whose tag list holds the ImageComments row 00204000 that the heading below names.
  selvane::testing::writeCtStudy(dir, 1);
  import({dir.file("study")});
  ASSERT_TRUE(w->scan);
  QListView* view = tagView();
  const auto* model = tagModel();
  // Find the long comment and press its link.
  int row = -1;
  for (int i = 0; i < model->rowCount(); ++i) {
    if (model->row(i)->Tag == "00204000") row = i;
  }
  ASSERT_GE(row, 0);
  // Copy from the list itself: the selected row's value.
  view->setFocus();
  // Row 0 is made current; the copy shortcut then places that row's value on the cleared
  // clipboard.
  view->setCurrentIndex(model->index(0));
  QGuiApplication::clipboard()->clear();
  QTest::keySequence(view, QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text(model->row(0)->Value));

  // Scrolled into view first so the click position computed from visualRect falls inside the
  // viewport.
  view->scrollTo(model->index(row));
  const QRect rect = view->visualRect(model->index(row));
  const QString link = model->index(row).data(TagListModel::linkRole).toString();
  EXPECT_EQ(link, QStringLiteral("查看完整值"));
  // TagRowDelegate::linkRect gives the link's rectangle within the row, so the click lands on the
  // link itself and opens the dialog.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, TagRowDelegate::linkRect(rect, model->index(row)).center());
  settle();
  // Opening records the tag row and its file name in w->fullTag; the overlay then shows the whole
  // value, the heading with code, name and VR, and neither the copied nor the truncated note.
  ASSERT_TRUE(w->fullTag.open);
  EXPECT_EQ(w->fullTag.fileName, "IM0001.dcm");
  DialogOverlay* overlay = child<DialogOverlay>(window.get(), "fullValueOverlay");
  EXPECT_TRUE(overlay->isVisible());
  auto* dialog = static_cast<FullValueDialog*>(overlay->content());
  EXPECT_EQ(child<QPlainTextEdit>(dialog, "fullValueBox")->toPlainText(), text(w->fullTag.row.Value));
  EXPECT_EQ(child<QPlainTextEdit>(dialog, "fullValueBox")->accessibleName(), QStringLiteral("完整 Tag 值"));
  EXPECT_EQ(child<QLabel>(dialog, "fullValueHeading")->text(), QStringLiteral("00204000  ·  ImageComments  ·  LT"));
  EXPECT_FALSE(child<QLabel>(dialog, "fullValueCopied")->isVisible());
  EXPECT_FALSE(child<QLabel>(dialog, "fullValueTruncated")->isVisible());

  QGuiApplication::clipboard()->clear();
  // The copy button puts the full value on the clipboard and shows the copied note.
  QTest::mouseClick(child<ActionButton>(dialog, "fullValueCopy"), Qt::LeftButton);
  settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text(w->fullTag.row.Value));
  EXPECT_TRUE(child<QLabel>(dialog, "fullValueCopied")->isVisible());

  // The dialog is closed three ways, each checked through fullTag.open: Escape here, a click on
  // the backdrop, and the done button.
  QTest::keyClick(overlay, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(w->fullTag.open);
  EXPECT_FALSE(overlay->isVisible());

  // Reopened directly with openFullValue and the preview's first row; the copied note from the
  // earlier copy must not carry over.
  openFullValue(*w, "IM0001.dcm", w->sourceTags.preview->Rows.front());
  settle();
  ASSERT_TRUE(overlay->isVisible());
  EXPECT_FALSE(child<QLabel>(dialog, "fullValueCopied")->isVisible()) << "every opening starts uncopied";
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(4, 4));  // the backdrop
  settle();
  EXPECT_FALSE(w->fullTag.open);

  openFullValue(*w, "IM0001.dcm", w->sourceTags.preview->Rows.front());
  settle();
  QTest::mouseClick(child<ActionButton>(dialog, "fullValueDone"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(w->fullTag.open);
}

TEST_F(FilesPageTest, TheDemonstrationShowsItsTagsWithoutRefreshImageOrRequests) {
  int imageRequests = 0;
  // inspectImage is replaced by a counter, so any first frame request made for the demonstration
  // would show as a non-zero count.
  w->inspectImage = [&imageRequests](const std::string&, auto) { ++imageRequests; };
  // A demonstration scan is built by hand instead of imported: one valid file, two tags in
  // parenthesised form, and the first file selected; the settle carries it to the page.
  w->demo = true;
  w->scan = workspaceScan{};
  w->scan->ScanID = "demo";
  w->scan->Total = w->scan->Valid = 1;
  workspaceFile f;
  f.ID = "d1";
  f.FileName = "CT0001.dcm";
  f.Valid = true;
  f.Tags = {{"(0010,0010)", "ZHANG^WEI"}, {"(0008,0060)", "CT"}};
  w->scan->Files = {f};
  w->fileIndex = 0;
  settle();
  FileInspector* inspector = this->inspector();
  ASSERT_TRUE(inspector->isVisible());
  EXPECT_FALSE(child<SmallIconButton>(inspector, "refreshTagsButton")->isVisible());
  EXPECT_FALSE(firstFrame()->isVisible());
  EXPECT_EQ(imageRequests, 0);
  EXPECT_TRUE(label("demoMark")->isVisible());
  // The expected order is 00080060 then 00100010, although f.Tags gives (0010,0010) first.
  EXPECT_EQ(shownTags(), (std::vector<std::string>{"00080060", "00100010"}));
  EXPECT_EQ(tagLine("tagListFooter")->text(), QStringLiteral("2 / 2 个 Tag · 合成演示字段，非实际文件"));
  const auto* model = tagModel();
  const QModelIndex first = model->index(0);
  settle();
  EXPECT_EQ(model->index(0, 0), first) << "a sync without changes keeps the model as it is";
}

// Two roads drop the scan while the files page is hidden; a screen reader then walks the hidden
// table. Every cell, through the model and through the accessibility interface, must answer from
// the current scan or not at all (the sanitizer catches a read of the dropped list).
TEST_F(FilesPageTest, AfterTheScanIsDroppedTheHiddenTableAnswersNoRowOfIt) {
  // Each road names one way to lose the scan and the step that takes it, given the freshly written
  // study's paths.
  struct road {
    const char* name;
    std::function<void(const std::vector<std::string>&)> drop;
  };
  const road roads[] = {
      {"an in-place save whose re-scan fails",
       [this](const std::vector<std::string>& study) {
         // The first file is removed before the second is saved in place; the expected error then
         // reports that the save went through and the re-scan did not.
         std::filesystem::remove(study[0]);
         SingleFileSaveRequest save;
         save.SourcePath = save.DestinationPath = study[1];
         save.OverwriteSource = true;
         refreshAfterSingleFileSave(*w, save, study[1]);
         settle();
         EXPECT_EQ(w->err, "文件已保存；重新扫描失败，请重新导入文件。");
       }},
      {"a failed import after a successful one",
       [this](const std::vector<std::string>&) {
         // A folder holding only a text file makes this second import fail after the first one
         // succeeded.
         dir.write("nothing/readme.txt", "no DICOM here");
         import({dir.file("nothing")});
         EXPECT_NE(w->err.find("未找到 DICOM 文件"), std::string::npos) << w->err;
       }},
  };
  for (const road& r : roads) {
    SCOPED_TRACE(r.name);
    // The previous round's study is removed, so each road starts from two freshly written files.
    std::filesystem::remove_all(dir.file("study"));
    const auto study = selvane::testing::writeCtStudy(dir, 2);
    import(study);
    ASSERT_TRUE(w->scan) << w->err;
    ASSERT_EQ(model()->rowCount(), 2);
    r.drop(study);
    // The scan is gone and the page hidden before the table is read, which is the state a screen
    // reader can meet.
    ASSERT_FALSE(w->scan);
    ASSERT_FALSE(page()->isVisible());

    const FileTableModel* files = model();
    // The hidden table must already be empty; the loops read every cell and every role up to
    // seriesRole of any row left, so a stale row would be read under the sanitizer.
    EXPECT_EQ(files->rowCount(), 0);
    for (int row = 0; row < files->rowCount(); ++row) {
      for (int column = 0; column < files->columnCount(); ++column) {
        for (int role = 0; role <= FileTableModel::seriesRole; ++role) (void)files->index(row, column).data(role);
      }
    }
    // The same walk through the accessibility interface: its table interface must count no rows,
    // and each child's name is read.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this->table());
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->rowCount(), 0);
    for (int i = 0; i < table->childCount(); ++i) {
      if (QAccessibleInterface* child = table->child(i)) (void)child->text(QAccessible::Name);
    }
  }
}

// In the window as the application makes it, menu bar included: the column never scrolls; its tag
// list is the one scroller, takes the height left down to the column's foot and keeps three whole
// rows, for which the first frame and its caption give way in a low window. A file's error above
// the list leaves every part whole.
TEST_F(FilesPageTest, TheInspectorsTagListTakesTheHeightLeftWithThreeRowsInView) {
  // The update service is registered to build the application menu, so the window carries the menu
  // bar and the heights that come with it.
  const auto updates = registerUpdateService({});
  ASSERT_TRUE(updates.has_value());
  installApplicationMenu(*window, **updates);
  selvane::testing::writeCtStudy(dir, 2);
  import({dir.file("study")});
  ASSERT_TRUE(w->scan) << w->err;
  // Each case gives the window size, whether the selected file has an error, the least number of
  // whole tag rows and whether the first frame shows; at 1100 by 760 the frame gives way and two
  // rows suffice with the error, at 1440 by 920 the frame stays and three rows fit either way.
  const struct {
    QSize size;
    bool withError;
    int rows;  // at least, shown whole
    bool frame;
  } cases[] = {
      {{1100, 760}, false, 3, false},
      {{1440, 920}, false, 3, true},
      {{1100, 760}, true, 2, false},
      {{1440, 920}, true, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width()) + (c.withError ? " with the error" : ""));
    // Files[0] is the file the import selected, so setting its Error directly and settling shows
    // or hides the inspector's error line.
    w->scan->Files[0].Error = c.withError ? "第 12 个元素的长度超出文件末尾；其后的元素未能读取。" : "";
    window->resize(c.size);
    settle();
    FileInspector* inspector = this->inspector();
    ASSERT_TRUE(inspector->isVisible());
    ASSERT_EQ(child<QLabel>(inspector, "fileError")->isVisible(), c.withError);
    QListView* view = tagView();
    // Walks from the list up to the inspector: no ancestor may be a scroll area, so the list alone
    // scrolls.
    for (QWidget* up = view->parentWidget(); up && up != inspector; up = up->parentWidget())
      EXPECT_EQ(qobject_cast<QAbstractScrollArea*>(up), nullptr) << "a scroller around the list";
    EXPECT_TRUE(inspector->findChildren<QScrollArea*>().isEmpty()) << "the column scrolls";
    QLabel* footer = tagLine("tagListFooter");
    // expectStackedInside checks these parts against the inspector in the order given, top to
    // bottom.
    selvane::testing::expectStackedInside(
        inspector, {firstFrame(), tagSearch(), child<QLabel>(inspector, "fileError"), view, footer});
    // The edit button shares the search's row, at its right.
    const QRect search = selvane::testing::rectIn(tagSearch(), inspector);
    const QRect edit = selvane::testing::rectIn(child<SingleFileEditButton>(inspector, "editFileButton"), inspector);
    EXPECT_TRUE(inspector->rect().contains(edit));
    EXPECT_GT(edit.left(), search.right());
    // The button's vertical span must cover the search's centre, which puts both on one row.
    EXPECT_TRUE(edit.top() <= search.center().y() && search.center().y() <= edit.bottom());
    EXPECT_EQ(selvane::testing::rectIn(footer, inspector).bottom(), inspector->rect().bottom())
        << "the list takes the height left";
    EXPECT_GE(selvane::testing::wholeRowsShown(view), c.rows) << view->height();
    EXPECT_EQ(firstFrame()->isVisible(), c.frame);
    // No row reaches past the list's right edge.
    const QModelIndex first = view->model()->index(0, 0);
    // The first row's rectangle must end within the viewport, so no row is wider than the list.
    EXPECT_LE(view->visualRect(first).right(), view->viewport()->rect().right());
    QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
    // Each case is saved as a picture, for example files-page-error-1100.png for the low window
    // with the error.
    EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/files-page-%1%2.png")
                                        .arg(c.withError ? QStringLiteral("error-") : QString())
                                        .arg(c.size.width())));
  }
}

TEST_F(FilesPageTest, PictureOfACtStudyWithASelectedFile) {
  // Twenty-four files with the sixth row selected; the grab is saved once its first frame shows.
  selvane::testing::writeCtStudy(dir, 24);
  import({dir.file("study")});
  ASSERT_TRUE(w->scan);
  clickRow(5);
  ASSERT_TRUE(firstFrame()->showsImage());
  QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/files-page-ct-study.png")));
}

}  // namespace
}  // namespace selvane::ui
