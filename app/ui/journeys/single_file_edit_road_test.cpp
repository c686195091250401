// The road of one file's edit through the window with the real engine, on a generated file: from
// the files page's button to a file saved in place and a copy.
#include <filesystem>
#include <functional>

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "find_child.h"
#include "fixture_tags.h"
#include "road_window.h"
#include "single_file_dialog_parts.h"
#include "test_files.h"
#include "test_window.h"
#include "transitions.h"
#include "ui/files/files_page.h"
#include "ui/single_file/saved_tag_model.h"
#include "ui/single_file/single_field_delegate.h"
#include "ui/single_file/single_field_model.h"
#include "ui/single_file/single_file_edit_button.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/window/dialog_overlay.h"
#include "ui/window/main_window.h"
#include "workspace/files_page.h"
#include "workspace/single_file_editor.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

// Builds the file the journey edits as seven text elements, each with its VR, and no character set
// element among them; the refusal of a Chinese name further down depends on that.
std::string generatedFile() {
  using namespace selvane::testing;  // the tags the fixture writes
  dicomtest::fileBuilder b;
  // The UIDs are fixed strings, so every run writes the same bytes.
  b.text(sopClassUIDTag, "UI", "1.2.840.10008.5.1.4.1.1.7")
      .text(sopInstanceUIDTag, "UI", "1.2.826.0.1.3680043.10.11.1")
      .text(modalityTag, "CS", "OT")
      .text(patientNameTag, "PN", "ROAD^PATIENT")
      .text(patientIDTag, "LO", "P-100")
      .text(studyInstanceUIDTag, "UI", "1.2.826.0.1.3680043.10.11")
      .text(seriesInstanceUIDTag, "UI", "1.2.826.0.1.3680043.10.11.2");
  return b.build();
}

// Drives one edit from start to finish through the shown window. The edit is saved in place first,
// and then a second edit of the same file is saved as a copy through the seam's save panel.
TEST(SingleFileEditRoad, FromTheFilesPageToASavedFileAndACopy) {
  dicomtest::tempFolder dir;
  // The file sits in a subfolder so that importing "study" scans it. The copy's path is only a
  // name until the copy save writes it.
  const std::string source = dir.write("study/scan.dcm", generatedFile());
  const std::string copy = dir.file("study/scan-copy.dcm");
  auto w = NewWorkspace();
  MainWindow* window = nullptr;
  auto seam = std::make_shared<selvane::testing::roadWindow>(window);
  // The seam answers the save panel with this path, so the copy is written to `copy` without a
  // real dialog.
  seam->saveAnswer = copy;
  window = new MainWindow(*w);
  window->resize(1360, 860);
  window->show();
  w->SetWindow(seam);
  // Waits up to 30 s for the condition, then runs pending events and syncs the window so its
  // widgets show the final state. It returns whether the condition held, so a timeout fails the
  // caller's ASSERT with the workspace's error.
  const auto settle = [&](const std::function<bool()>& done) {
    const bool ok = QTest::qWaitFor(done, 30000);
    QCoreApplication::processEvents();
    window->sync();
    return ok;
  };
  // A hidden or disabled button fails here with its accessible name, the edit mode and the error.
  // Without this, the failure would only show at a later expectation.
  const auto click = [&](QAbstractButton* button) {
    ASSERT_TRUE(button->isVisible() && button->isEnabled())
        << button->accessibleName().toStdString() << " in mode " << modeName(w->singleEdit.mode) << ": "
        << w->singleEdit.err;
    QTest::mouseClick(button, Qt::LeftButton);
    window->sync();
  };

  w->importPaths({dir.file("study")});
  // Import runs in the background. The scan is done once no work is busy and a scan result exists.
  ASSERT_TRUE(settle([&] { return w->busy.empty() && w->scan.has_value(); })) << w->err;
  selectFile(*w, 0);
  window->sync();
  // The file's tags must finish loading before the edit button is pressed.
  ASSERT_TRUE(settle([&] { return !w->sourceTags.loading; }));
  auto* files = child<FilesPage>(window, "filesPage");
  click(child<SingleFileEditButton>(files, "editFileButton"));
  auto* overlay = child<DialogOverlay>(window, "singleEditorOverlay");
  const selvane::testing::singleFileDialogParts d{overlay->content()};
  ASSERT_TRUE(overlay->isVisible());
  // While the editor overlay is open, the files page's edit button is disabled.
  EXPECT_FALSE(child<SingleFileEditButton>(files, "editFileButton")->isEnabled()) << "one edit at a time";
  ASSERT_TRUE(settle([&] { return !w->singleEdit.loading; }));
  ASSERT_TRUE(w->singleEdit.snapshot) << w->singleEdit.err;

  // Read-only numbers and binary values read as the files page's tag list shows them, on screen and
  // to a screen reader; never as empty.
  ASSERT_TRUE(w->sourceTags.preview);
  // Returns the files page preview's value for the top-level row (Depth 0) with this keyword, or
  // an empty string when there is none. The isEmpty check below therefore also catches a missing
  // row.
  const auto listed = [&](const char* keyword) {
    for (const TagValue& r : w->sourceTags.preview->Rows) {
      if (r.Depth == 0 && r.Keyword == keyword) return text(r.Value);
    }
    return QString();
  };
  for (const char* keyword : {"FileMetaInformationVersion", "FileMetaInformationGroupLength"}) {
    SCOPED_TRACE(keyword);
    // selectAll before typing replaces the previous query instead of appending to it.
    d.fieldSearch()->input()->selectAll();
    QTest::keyClicks(d.fieldSearch()->input(), QString::fromLatin1(keyword));
    window->sync();
    // The keyword must match exactly one field row, which is then compared on value and accessible
    // text.
    ASSERT_EQ(d.fieldModel()->rowCount(), 1);
    const QModelIndex row = d.fieldModel()->index(0);
    ASSERT_FALSE(listed(keyword).isEmpty());
    EXPECT_EQ(row.data(SingleFieldModel::valueRole).toString(), listed(keyword));
    // What a screen reader reads of the row.
    EXPECT_TRUE(row.data(Qt::AccessibleTextRole).toString().contains(listed(keyword)));
    // The empty-value label must not appear in what a screen reader hears.
    EXPECT_FALSE(row.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("空值")));
  }
  // Pins the exact text of the 2-byte binary value, so the two lists are checked against a known
  // string and not only against each other.
  EXPECT_EQ(listed("FileMetaInformationVersion"), QStringLiteral("二进制 · 2 字节 · 0001"));
  // Through the list's accessible cell once: offscreen no bridge refreshes its cells after a search.
  d.fieldSearch()->input()->selectAll();
  QTest::keyClicks(d.fieldSearch()->input(), QStringLiteral("FileMetaInformationVersion"));
  window->sync();
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(d.fieldList());
  ASSERT_TRUE(read && read->tableInterface());
  QAccessibleInterface* cell = read->tableInterface()->cellAt(0, 0);
  ASSERT_NE(cell, nullptr);
  // The cell's name joins keyword, tag, VR and value with middle dots.
  EXPECT_EQ(cell->text(QAccessible::Name),
            QStringLiteral("FileMetaInformationVersion · 00020001 · OB · 二进制 · 2 字节 · 0001"));
  click(child<SmallIconButton>(d.fieldSearch(), "searchClear"));

  // Find Patient's Name by its keyword and choose it.
  QTest::keyClicks(d.fieldSearch()->input(), QStringLiteral("PatientName"));
  window->sync();
  ASSERT_EQ(d.fieldModel()->rowCount(), 1);
  QListView* list = d.fieldList();
  const QModelIndex at = d.fieldModel()->index(0);
  // The edit button is drawn by the delegate, so the click goes to the viewport at the centre of
  // the rectangle the delegate computes from the row's visual rect and the tag.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    SingleFieldDelegate::editRect(list->visualRect(at), QStringLiteral("00100010")).center());
  window->sync();
  // The selected field is held as the tag's eight hex digits.
  ASSERT_EQ(w->singleEdit.selected, "00100010");

  // A Chinese name in a file without a UTF-8 character set is refused under the field, never staged.
  d.valueBox()->setPlainText(QStringLiteral("张三"));
  window->sync();
  EXPECT_EQ(d.label("validation")->text(),
            QStringLiteral("当前字符集不支持写入非 ASCII 值；中文修改需要 ISO_IR 192 UTF-8 文件"));
  // While the value is refused, neither staging nor saving is possible.
  EXPECT_FALSE(d.button("stageButton")->isEnabled());
  EXPECT_FALSE(d.button("saveButton")->isEnabled());

  // An ASCII value passes validation, and staging records it in `values` under the tag.
  d.valueBox()->setPlainText(QStringLiteral("ROAD^EDITED"));
  window->sync();
  click(d.button("stageButton"));
  EXPECT_EQ(w->singleEdit.values.at("00100010"), "ROAD^EDITED");
  click(child<SmallIconButton>(d.fieldSearch(), "searchClear"));
  // Waits for transitions to end and repaints before grabbing, so the screenshot shows the settled
  // window. mkpath creates the artifacts folder if it is missing.
  EXPECT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(*window); }, 10000));
  window->repaint();
  QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/single-file-editor-staged.png")));

  // In place: a verified backup, the saved view with the value read back, the file re-scanned.
  const std::string before = dicomtest::readAll(source);
  // Save offers a choice, and inPlaceButton picks writing over the source.
  click(d.button("saveButton"));
  click(d.button("inPlaceButton"));
  ASSERT_TRUE(settle([&] { return w->singleEdit.mode == singleEditMode::saved && w->busy.empty(); }))
      << w->singleEdit.err;
  EXPECT_TRUE(w->singleEdit.verified) << w->singleEdit.err;
  EXPECT_EQ(d.label("title")->text(), QStringLiteral("已保存并校验"));
  const std::string backup = w->singleEdit.saved->BackupPath;
  // The backup's folder is named .selvane-backups. The backup holds the old bytes, while the
  // source now differs.
  EXPECT_EQ(std::filesystem::path(backup).parent_path().filename(), ".selvane-backups");
  EXPECT_EQ(dicomtest::readAll(backup), before);
  EXPECT_NE(dicomtest::readAll(source), before);
  EXPECT_TRUE(d.label("backupLabel")->isVisible());
  // The saved view is searched by tag to check that the staged value was read back.
  QTest::keyClicks(d.savedSearch()->input(), QStringLiteral("00100010"));
  window->sync();
  ASSERT_GE(d.savedModel()->rowCount(), 1);
  EXPECT_EQ(d.savedModel()->index(0).data(SavedTagModel::valueRole).toString(), QStringLiteral("ROAD^EDITED"));
  ASSERT_TRUE(w->scan);
  // After the rescan, the same file stays selected.
  EXPECT_EQ(w->fileIndex, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(*window); }, 10000));
  window->repaint();
  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/single-file-saved-in-place.png")));
  click(d.button("doneButton"));
  EXPECT_FALSE(overlay->isVisible());

  // As a copy through the save panel: the source stays as the in-place save left it.
  selectFile(*w, 0);
  window->sync();
  ASSERT_TRUE(settle([&] { return !w->sourceTags.loading; }));
  click(child<SingleFileEditButton>(files, "editFileButton"));
  ASSERT_TRUE(settle([&] { return !w->singleEdit.loading; }));
  // Chooses the field through the workspace instead of a click on the list.
  selectSingleField(*w, "00100020");
  window->sync();
  d.valueBox()->setPlainText(QStringLiteral("P-200"));
  window->sync();
  click(d.button("saveButton"));
  // The source bytes after the in-place save; the copy save must leave them unchanged.
  const std::string inPlace = dicomtest::readAll(source);
  click(d.button("copyButton"));
  ASSERT_TRUE(settle([&] { return w->singleEdit.mode == singleEditMode::saved; })) << w->singleEdit.err;
  // The panel is asked with a suggested name beside the source; the seam answers it with `copy`.
  EXPECT_EQ(seam->savePanelAsked, dir.file("study/scan-edited.dcm"));
  // canonical() resolves the copy's path, and it throws if the copy was not written.
  EXPECT_EQ(w->singleEdit.saved->Path, std::filesystem::canonical(copy).string());
  // A copy makes no backup, so the backup label stays hidden.
  EXPECT_TRUE(w->singleEdit.saved->BackupPath.empty());
  EXPECT_FALSE(d.label("backupLabel")->isVisible());
  EXPECT_EQ(dicomtest::readAll(source), inPlace);
  QTest::keyClicks(d.savedSearch()->input(), QStringLiteral("PatientID"));
  window->sync();
  ASSERT_EQ(d.savedModel()->rowCount(), 1);
  EXPECT_EQ(d.savedModel()->index(0).data(SavedTagModel::valueRole).toString(), QStringLiteral("P-200"));
  click(d.button("doneButton"));
  EXPECT_FALSE(w->singleEdit.active());

  // Every answer still on its way lands before the workspace goes.
  EXPECT_TRUE(settle(
      [&] { return w->busy.empty() && !w->sourceTags.loading && !w->sourceImage.loading && !w->singleEdit.loading; }));
  QCoreApplication::processEvents();
  // The window was made with new and has no parent, so it is deleted here, after every pending
  // event has run.
  delete window;
  window = nullptr;
}

}  // namespace
}  // namespace selvane::ui
