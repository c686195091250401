// The saved view in the window: the file's tags read back from disk, searchable, or the warning
// when the read-back failed; the saved folder and the end of the edit.
#include "ui/single_file/single_file_saved_pane.h"

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QSize>
#include <QString>
#include <QStringLiteral>
#include <QTest>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "page_geometry.h"
#include "single_file_dialog_parts.h"
#include "transitions.h"
#include "ui/single_file/saved_tag_model.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/small_icon_button.h"
#include "workspace/engine_types.h"

namespace selvane::ui {
namespace {

// Sets the saved state directly and checks, at two window sizes, that the footer buttons are laid
// out whole. It saves a screenshot of each size.
TEST_F(SingleFileDialogTest, TheSavedViewsButtonsAreWholeAtBothSizes) {
  open();
  TagPreview listing;
  listing.Path = "/data/study/a.dcm";
  listing.Rows = {TagValue{"00100010", "00100010", "PatientName", "PN", "NEW", 0, false}};
  // An opener that reports no error enables the open-folder button, so both footer buttons count
  // toward the check.
  w->openOutputPath = [](const std::string&) { return std::optional<Error>(); };
  w->singleEdit.mode = singleEditMode::saved;
  w->singleEdit.verified = true;
  w->singleEdit.saved = std::make_shared<const SingleFileSaveResult>(
      SingleFileSaveResult{"/data/study/a.dcm", "/data/study/.selvane-backups/original-x.dcm.bak", 1, listing});
  for (const QSize size : {QSize(1100, 760), QSize(1440, 920)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    sync();
    ASSERT_EQ(d().shownPane(), QStringLiteral("savedPane"));
    // Waits up to ten seconds for the pane's transitions to end before measuring the buttons.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(*window); }, 10000));
    EXPECT_GE(selvane::testing::expectWholeButtons(dialog()), 2);
    QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
    EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/single-file-saved-%1.png").arg(size.width())));
  }
}

// Fills the saved state by hand, first with a verified read-back and then with a failed one, and
// checks which body and labels each one shows.
TEST_F(SingleFileDialogTest, SavedViewShowsTheReadBackOrAWarning) {
  open();
  TagPreview listing;
  listing.Path = "/data/study/a.dcm";
  listing.Rows = {TagValue{"00100010", "00100010", "PatientName", "PN", "NEW", 0, false},
                  TagValue{"00100020", "00100020", "PatientID", "LO", "", 0, false},
                  TagValue{"00081115/0/0020000E", "0020000E", "SeriesInstanceUID", "UI", "1.2.3", 2, false}};
  auto& e = w->singleEdit;
  e.mode = singleEditMode::saved;
  e.verified = true;
  e.query = "(0010,0010)";
  e.saved = std::make_shared<const SingleFileSaveResult>(
      SingleFileSaveResult{"/data/study/a.dcm", "/data/study/.selvane-backups/original-x.dcm.bak", 1, listing});
  sync();
  ASSERT_EQ(d().shownPane(), QStringLiteral("savedPane"));
  EXPECT_EQ(d().label("title")->text(), QStringLiteral("已保存并校验"));
  EXPECT_EQ(d().label("savedPath")->text(), QStringLiteral("/data/study/a.dcm"));
  EXPECT_EQ(d().label("backupLabel")->text(),
            QStringLiteral("原文件备份：/data/study/.selvane-backups/original-x.dcm.bak"));
  EXPECT_TRUE(d().label("readBackNote")->isVisible());
  EXPECT_FALSE(d().label("warning")->isVisible());
  // The editor's last search narrows the listing, with the tag-number rule of the tag lists.
  EXPECT_EQ(d().savedSearch()->input()->text(), QStringLiteral("(0010,0010)"));
  // Of the three rows, only the top-level PatientName row survives the tag-number query. The
  // PatientID row and the nested series row are filtered out.
  ASSERT_EQ(d().savedModel()->rowCount(), 1);
  EXPECT_EQ(d().savedModel()->index(0).data(SavedTagModel::keyRole).toString(), QStringLiteral("00100010"));
  // The search is cleared before typing. The lowercase "patientid" still finds the PatientID row,
  // so keyword matching ignores case.
  QTest::mouseClick(selvane::testing::child<SmallIconButton>(d().savedSearch(), "searchClear"), Qt::LeftButton);
  QTest::keyClicks(d().savedSearch()->input(), QStringLiteral("patientid"));
  sync();
  ASSERT_EQ(d().savedModel()->rowCount(), 1);
  EXPECT_EQ(d().savedModel()->index(0).data(SavedTagModel::valueRole).toString(), QString())
      << "an empty value is an empty line, not 空值";
  // The display text joins tag, keyword and VR with " · ".
  EXPECT_EQ(d().savedModel()->index(0).data(Qt::DisplayRole).toString(), QStringLiteral("00100020 · PatientID · LO"));
  const QSize emptyRow = d().savedList()->sizeHintForIndex(d().savedModel()->index(0));
  EXPECT_EQ(emptyRow.height(), 9 + 16 + 4 + 17 + 9 + 1) << "the empty value keeps its one line";

  // The folder: absent opener disables the button; a failing one reports in the strip.
  EXPECT_FALSE(d().button("openFolderButton")->isEnabled());
  // An opener that fails enables the button, and its error reaches the strip behind a fixed
  // prefix.
  w->openOutputPath = [](const std::string&) { return std::optional<Error>(Error{"没有可用的文件管理器"}); };
  sync();
  click(d().button("openFolderButton"));
  EXPECT_EQ(d().part<MessageStrip>("singleFileErrorStrip")->text(),
            QStringLiteral("无法打开保存目录：没有可用的文件管理器"));
  EXPECT_EQ(d().shownPane(), QStringLiteral("savedPane")) << "the saved view stays";
  w->busy = "正在更新文件信息";
  sync();
  EXPECT_FALSE(d().button("doneButton")->isEnabled()) << "the re-scan is still running";
  // busy is cleared so the done click further down is not held back.
  w->busy.clear();

  // A committed save whose read-back failed: the warning instead of the listing.
  e.verified = false;
  e.err = "文件已经保存；保存后校验未完成：文件已保存，但保存后的完整性回读未通过";
  // An empty backup path and no preview stand for a copy whose read-back failed. The pane must
  // show the warning and hide the backup line.
  e.saved =
      std::make_shared<const SingleFileSaveResult>(SingleFileSaveResult{"/out/a-edited.dcm", "", 1, std::nullopt});
  sync();
  EXPECT_EQ(d().label("title")->text(), QStringLiteral("文件已保存 · 请检查"));
  EXPECT_TRUE(d().label("warning")->isVisible());
  EXPECT_FALSE(d().savedList()->isVisible());
  EXPECT_FALSE(d().label("backupLabel")->isVisible()) << "a copy has no backup";
  EXPECT_TRUE(d().part<MessageStrip>("singleFileErrorStrip")->isVisible());
  click(d().button("doneButton"));
  EXPECT_FALSE(w->singleEdit.active()) << "nothing is pending after a save: done closes at once";
}

// A save in place is heard as it ends, its outcome with the backup's place, once; a save as a copy
// (heard as the window comes back from its panel) tells nothing here, least of all the earlier
// save's line. The line is a notification that Tab reaches.
TEST_F(SingleFileDialogTest, AnInPlaceSaveIsToldWithItsBackupOnce) {
  // Records the accessibility notifications raised during each save.
  accessibleEvents events;
  TagPreview listing;
  listing.Path = "/data/study/a.dcm";
  listing.Rows = {TagValue{"00100010", "00100010", "PatientName", "PN", "NEW", 0, false}};
  // Each save goes through the real controls: edit, type, stage, save, choose in place. The result
  // is then delivered through saved().
  const auto saveWith = [&](const std::string& path, const std::string& backup) {
    open();
    clickEdit("00100010");
    type(QStringLiteral("NEW"));
    click(d().button("stageButton"));
    click(d().button("saveButton"));
    click(d().button("inPlaceButton"));
    // Events are cleared after the choice, so only what the outcome raises is counted.
    events.clear();
    saved(SingleFileSaveResult{path, backup, 1, listing}, std::nullopt);
    sync();
    sync();
    QTest::qWait(10);
    ASSERT_EQ(d().shownPane(), QStringLiteral("savedPane"));
  };
  // The first save has a backup, so the line is told as the title joined to the backup text.
  saveWith("/data/study/a.dcm", "/data/study/.selvane-backups/original-x.dcm.bak");
  const QString told = QStringLiteral("已保存并校验，原文件备份：/data/study/.selvane-backups/original-x.dcm.bak");
  QAccessibleInterface* line = QAccessible::queryAccessibleInterface(d().label("backupLabel"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->role(), QAccessible::Notification);
  EXPECT_EQ(line->text(QAccessible::Name), told);
  EXPECT_TRUE(d().label("backupLabel")->focusPolicy() & Qt::TabFocus);
  // Notifications are only compared where accessibility events are live on the platform.
  if (accessibleEvents::live()) {
    EXPECT_EQ(events.notificationsShown(), QStringList{told});
  }
  // Done closes the edit, so saveWith can open a new one.
  click(d().button("doneButton"));
  ASSERT_FALSE(w->singleEdit.active());

  // The second save has no backup. Its line stays hidden, and nothing is told, since the earlier
  // line was cleared when the pane hid.
  saveWith("/data/study/a-edited.dcm", "");
  EXPECT_FALSE(d().label("backupLabel")->isVisible());
  if (accessibleEvents::live()) {
    EXPECT_EQ(events.notificationsShown(), QStringList{});
  }
}

}  // namespace
}  // namespace selvane::ui
