// The output tag page in the window at the smallest and a large size: its fixed parts, the table
// in the height left, the failed read's panel, and every value reachable whole.
#include "ui/results/output_tags_page.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLatin1Char>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRect>
#include <QScrollArea>
#include <QScrollBar>
#include <QSize>
#include <QStackedWidget>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTableView>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_tree.h"
#include "find_child.h"
#include "page_fixture.h"
#include "page_geometry.h"
#include "platform/shell.h"
#include "platform/update/update_service.h"
#include "ui/image/dicom_image_view.h"
#include "ui/results/output_tag_model.h"
#include "ui/tags/full_value_dialog.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/search_input.h"
#include "ui/window/dialog_overlay.h"
#include "window_test.h"
#include "workspace/engine_types.h"
#include "workspace/output_preview.h"
#include "workspace/records.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

using outputAnswer = std::function<void(std::optional<TagPreview>, std::optional<Error>)>;
// Listing indices of the special rows that listingOf builds. The tests address those cells by
// these indices.
constexpr int multiLine = 5, longValue = 6, cutValue = 7, nested = 8;

// 270 rows of short values, and from the sixth on a multi-line, a long, a cut and a nested one.
TagPreview listingOf(const std::string& path) {
  TagPreview listing;
  listing.Path = path;
  listing.FileName = "0.dcm";
  for (int i = 0; i < 270; ++i) {
    char tag[16];
    // Tags run 00110000, 00110001 and so on in hex, so row 7's tag is 00110007, which the
    // accessible description test expects.
    std::snprintf(tag, sizeof tag, "0011%04X", i);
    listing.Rows.push_back({tag, tag, "Keyword" + std::to_string(i), "LO", "value " + std::to_string(i), 0, false});
  }
  listing.Rows[multiLine].Value = "first line\nsecond line\nthird line\nfourth line\nfifth line";
  listing.Rows[longValue].Value = std::string(300, 'x');
  // 16384 characters marked as truncated, so that row shows both the note and the link.
  listing.Rows[cutValue].Value = std::string(16384, 'y');
  listing.Rows[cutValue].Truncated = true;
  listing.Rows[nested].Depth = 3;
  // Depth 3 with a path, which makes the tag cell two lines tall.
  listing.Rows[nested].Path = "00081115[0].00081150";
  return listing;
}

class OutputTagsPageTest : public windowTest {
 protected:
  void SetUp() override {
    windowTest::SetUp();
    // Copies land on the real clipboard, which the copy test reads back.
    w->copyText = copyToClipboard;
    // Read requests are stored rather than answered, so each test decides when and how the output
    // read finishes.
    w->inspectOutput = [this](std::string path, const outputAnswer& done) {
      asked.emplace_back(std::move(path), done);
    };
    // The image read fails at once, so the strip shows its message rather than an image.
    w->inspectImage = [](const std::string&, const auto& done) {
      done(nullptr, Error{"快速图像预览暂只支持 MONOCHROME 灰度图像"});
    };
    // One scanned file and one successful result make /out/s/0.dcm the only output file.
    w->scan = workspaceScan{};
    w->scan->ScanID = "scan-1";
    w->scan->Files.resize(1);
    w->result = workspaceResult{};
    w->result->OutputDir = "/out";
    w->result->Succeeded = 1;
    w->result->Files = {{"f0", "s/0.dcm", "/out/s/0.dcm"}};
    w->page = workspacePage::results;
    openWindow();
    // Opening the page issues the first read request, which waits in asked until answer() replies.
    showOutputTags(*w);
    settle();
  }
  OutputTagsPage* page() const { return window->findChild<OutputTagsPage*>(); }
  template <class T>
  T* part(const char* name) const {
    return child<T>(page(), name);
  }
  int bodyState() const { return part<QStackedWidget>("outputBody")->currentIndex(); }
  QTableView* table() const { return part<QTableView>("outputTagTable"); }
  const QAbstractItemModel* model() const { return table()->model(); }
  QWidget* content() const { return part<QWidget>("outputContent"); }
  void answer(std::optional<TagPreview> listing, std::optional<Error> error = std::nullopt) {
    ASSERT_FALSE(asked.empty());
    // Answers the most recent request, so after a reload the new read is the one that finishes.
    asked.back().second(std::move(listing), std::move(error));
    settle();
  }
  // The parts the page stacks from top to bottom, each below the one before; the page scrolls
  // only when the window is too short for them.
  void expectFixedParts() {
    QWidget* inside = content();
    auto* fileChoice = part<QComboBox>("outputFileChoice");
    auto* image = part<DicomImageView>("outputImage");
    auto* scroller = part<QScrollArea>("outputScroller");
    selvane::testing::expectStackedInside(
        inside, {fileChoice, part<QLabel>("outputPath"), image, part<SearchInput>("searchInput"),
                 part<QStackedWidget>("outputBody")->currentWidget()});
    const int room = scroller->viewport()->height();
    // The content fills the viewport and is never squeezed below its own minimum.
    EXPECT_GE(inside->height(), std::max(room, inside->minimumSizeHint().height()));
    // The scroll bar shows exactly when the content is taller than the viewport.
    EXPECT_EQ(scroller->verticalScrollBar()->isVisible(), inside->height() > room);
    EXPECT_EQ(image->size(), QSize(240, 148));
    QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(fileChoice);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->text(QAccessible::Name), QStringLiteral("选择输出文件"));
    EXPECT_EQ(fileChoice->lineEdit()->accessibleName(), QStringLiteral("选择输出文件"));
    EXPECT_EQ(unnamedTabStops(page()), QStringList{}) << "every Tab stop is named";
  }

  std::vector<std::pair<std::string, outputAnswer>> asked;
};

// Both windows have no menu bar, so the image keeps its full 240 by 148 size.
TEST_F(OutputTagsPageTest, AtTheSmallestAndALargeWindowTheTableTakesTheHeightLeftAndNothingOverlaps) {
  answer(listingOf("/out/s/0.dcm"));
  ASSERT_EQ(bodyState(), 4);
  const QSize sizes[] = {{1100, 760}, {1440, 920}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    settle();
    ASSERT_TRUE(page()->isVisible());
    expectFixedParts();
    QTableView* table = this->table();
    const QRect tableAt = selvane::testing::rectIn(table, content());
    const QRect footerAt = selvane::testing::rectIn(part<QLabel>("outputFooter"), content());
    EXPECT_GE(footerAt.top(), tableAt.bottom() + 1);
    // The footer's bottom is the content's bottom, so the body takes all of the height left.
    EXPECT_EQ(footerAt.bottom(), content()->rect().bottom()) << "the table and its footer fill the page";
    EXPECT_GE(tableAt.height(), 150);
    const int oneLine = table->rowHeight(0);
    EXPECT_LE(oneLine, 40) << "a one-line row is no taller than its text";
    const int rows = selvane::testing::wholeRowsShown(table);
    EXPECT_GE(rows, 3) << tableAt.height() << " px of table";
    // The whole rows counted must equal how many first-row heights fit in the table's viewport.
    EXPECT_EQ(rows, (table->viewport()->height()) / oneLine);

    // Every row is as tall as its texts: a cut value shows its note and link inside its row.
    for (const int row : {multiLine, longValue, cutValue}) {
      table->scrollTo(model()->index(row, 3));
      const QRect cell = table->visualRect(model()->index(row, 3));
      EXPECT_TRUE(cell.contains(page()->linkRect(row))) << row << ": " << cell.height() << " px";
    }
    // A short value has no link, so its rectangle is empty.
    EXPECT_TRUE(page()->linkRect(0).isEmpty());
    EXPECT_GT(table->rowHeight(nested), oneLine) << "the path under the tag";
    table->scrollToTop();
    QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
    // Screenshots are saved to the artifacts directory, and a failed save fails the test.
    EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/output-tags-%1.png").arg(size.width())));
  }

  // A failed read: the strip and the whole panel in the height left.
  for (const QSize size : sizes) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    // Each size reloads, then answers with an error to reach the failure panel.
    reloadOutputTags(*w);
    settle();
    answer(std::nullopt, Error{"文件不存在"});
    ASSERT_EQ(bodyState(), 2);
    expectFixedParts();
    QWidget* failed = part<QStackedWidget>("outputBody")->widget(2);
    // The failure panel is at least as tall as its minimum, and each non-empty label in it is
    // shown whole.
    EXPECT_GE(failed->height(), failed->minimumSizeHint().height()) << "the panel is not clipped";
    for (QLabel* label : failed->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) selvane::testing::expectWholeText(label, content());
    }
    EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/output-tags-failed-%1.png").arg(size.width())));
  }
}

// In the window as the application makes it, menu bar included, at the smallest size: three whole
// rows in sight without scrolling the page, for which the image strip gives its height (or gives
// way); at a large size the strip keeps its 148 px. First rows taller than one line still come
// whole in the table, which the page then scrolls to.
TEST_F(OutputTagsPageTest, AtTheSmallestWindowThreeWholeRowsAreInSightWithoutScrolling) {
  // The application menu bar is installed, which lowers the room the page gets at the same window
  // size.
  const auto updates = registerUpdateService({});
  ASSERT_TRUE(updates.has_value());
  installApplicationMenu(*window, **updates);
  QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
  TagPreview tall = listingOf("/out/s/0.dcm");
  // Row 1 gets a three-line value and row 2 a keyword long enough to wrap, making the first three
  // rows taller.
  tall.Rows[1].Value = "first line\nsecond line\nthird line";
  tall.Rows[2].Keyword = "ReferencedPerformedProcedureStepSequenceKeyword";
  // inSight asks for rows 0 to 2 to be visible without scrolling the page; wholeStrip asks for the
  // strip at full size.
  const struct {
    const char* what;
    TagPreview listing;
    QSize size;
    bool inSight, wholeStrip;
  } cases[] = {
      {"one-line rows, smallest", listingOf("/out/s/0.dcm"), {1100, 760}, true, false},
      {"taller first rows, smallest", tall, {1100, 760}, false, false},
      {"one-line rows, large", listingOf("/out/s/0.dcm"), {1440, 920}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window->resize(c.size);
    reloadOutputTags(*w);
    settle();
    answer(c.listing);
    ASSERT_EQ(bodyState(), 4);
    auto* scroller = part<QScrollArea>("outputScroller");
    // The page must not have been scrolled; whether the rows are in sight is checked in the
    // scroller's viewport.
    ASSERT_EQ(scroller->verticalScrollBar()->value(), 0);
    QWidget* sight = scroller->viewport();
    for (int row = 0; row < 3; ++row) {
      const QRect r = table()->visualRect(model()->index(row, 0));
      // Maps the row's rectangle into the scroller's viewport to test whether it is visible on
      // screen.
      const QRect inSight(table()->viewport()->mapTo(sight, r.topLeft()), r.size());
      // Whatever the case, each of the first three rows must lie whole inside the table.
      EXPECT_TRUE(table()->viewport()->rect().contains(r)) << "row " << row << " is cut by the table";
      if (c.inSight) {
        EXPECT_TRUE(sight->rect().top() <= inSight.top() && inSight.bottom() <= sight->rect().bottom())
            << "row " << row << " at " << inSight.top() << ".." << inSight.bottom() << " of " << sight->height()
            << " px in sight";
      }
    }
    QWidget* strip = part<QWidget>("outputImageStrip");
    auto* image = part<DicomImageView>("outputImage");
    // At the large size the strip keeps 240 by 148. Otherwise, if it still shows, its texts must
    // not be cut.
    if (c.wholeStrip) {
      EXPECT_TRUE(strip->isVisible());
      EXPECT_EQ(image->size(), QSize(240, 148));
    } else if (strip->isVisible()) {
      // Shrunk, it still shows its texts whole beside the image.
      for (QLabel* label : strip->findChildren<QLabel*>()) selvane::testing::expectWholeText(label, content());
    }
    EXPECT_TRUE(window->grab().save(
        QStringLiteral(SELVANE_ARTIFACTS "/output-tags-in-sight-%1-%2.png").arg(c.size.width()).arg(&c - cases)));
  }
}

TEST_F(OutputTagsPageTest, ALongOrCutValueOpensWholeInTheFullValueDialogAndCopies) {
  answer(listingOf("/out/s/0.dcm"));
  QTableView* table = this->table();
  const QAbstractItemModel* model = this->model();
  // The last 8 characters are the space and the note that the model appends to a cut value.
  EXPECT_EQ(model->index(cutValue, 3).data(Qt::AccessibleTextRole).toString().right(8),
            QStringLiteral(" 长值已截断显示"));
  EXPECT_EQ(model->index(cutValue, 3).data(Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("查看已读取值（超长值已截断） 00110007"));
  EXPECT_EQ(model->index(longValue, 3).data(Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("查看完整值 00110006"));
  EXPECT_TRUE(model->index(0, 3).data(Qt::AccessibleDescriptionRole).toString().isEmpty());

  table->scrollTo(model->index(multiLine, 3));
  // Clicks at the centre of the drawn link, which goes through the delegate's editorEvent.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, page()->linkRect(multiLine).center());
  settle();
  ASSERT_TRUE(w->fullTag.open);
  EXPECT_EQ(w->fullTag.fileName, "0.dcm");
  EXPECT_EQ(w->fullTag.row.Value, "first line\nsecond line\nthird line\nfourth line\nfifth line");
  DialogOverlay* overlay = child<DialogOverlay>(window.get(), "fullValueOverlay");
  ASSERT_TRUE(overlay->isVisible());
  auto* dialog = static_cast<FullValueDialog*>(overlay->content());
  EXPECT_EQ(child<QPlainTextEdit>(dialog, "fullValueBox")->toPlainText(), text(w->fullTag.row.Value));
  // Pressing the dialog's done button must close it in the workspace state.
  QTest::mouseClick(child<ActionButton>(dialog, "fullValueDone"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(w->fullTag.open);

  // Enter on the cut row opens it too; Ctrl+C copies the current cell.
  table->setFocus();
  table->setCurrentIndex(model->index(cutValue, 3));
  // Return activates the current cell, and activation opens the row's full value.
  QTest::keyClick(table, Qt::Key_Return);
  settle();
  ASSERT_TRUE(w->fullTag.open);
  EXPECT_TRUE(w->fullTag.row.Truncated);
  EXPECT_TRUE(child<QLabel>(dialog, "fullValueTruncated")->isVisible());
  closeFullValue(*w);
  settle();
  table->setFocus();
  table->setCurrentIndex(model->index(longValue, 3));
  // The clipboard is cleared first so a leftover text cannot pass the check.
  QGuiApplication::clipboard()->clear();
  QTest::keySequence(table, QKeySequence::Copy);
  // The value column copies the raw 300-character value.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(300, QLatin1Char('x')));
  table->setCurrentIndex(model->index(longValue, 1));
  QTest::keySequence(table, QKeySequence::Copy);
  // The keyword column copies the keyword, not the value.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Keyword6"));
}

// Builds the page without a window and calls sync by hand after each step.
TEST(OutputTagsPage, StatesTableAndChoice) {
  pageFixture f;
  Workspace& w = *f.w;
  w.result = resultOf(3, 0);
  // With its relative path cleared, the second file's label is expected to fall back to 2 · 1.dcm.
  w.result->Files[1].RelativePath.clear();
  std::vector<std::pair<std::string, outputAnswer>> asked;
  w.inspectOutput = [&asked](std::string path, auto done) { asked.emplace_back(std::move(path), std::move(done)); };
  w.inspectImage = [](const std::string&, const auto& done) {
    done(nullptr, Error{"快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"});
  };
  OutputTagsPage page(w, f.changed, nullptr);
  page.resize(1000, 700);
  page.show();
  auto* body = child<QStackedWidget>(&page, "outputBody");
  auto* refresh = child<ActionButton>(&page, "outputRefresh");
  auto* fileChoice = child<QComboBox>(&page, "outputFileChoice");
  auto* image = child<DicomImageView>(&page, "outputImage");
  auto* table = child<QTableView>(&page, "outputTagTable");
  ASSERT_TRUE(body && refresh && fileChoice && image && table);
  const auto* model = qobject_cast<const OutputTagModel*>(table->model());
  ASSERT_NE(model, nullptr);
  showOutputTags(w);
  page.sync(w);
  // While the first read is pending, the body shows loading and refresh is disabled.
  EXPECT_EQ(body->currentIndex(), 1);
  EXPECT_FALSE(refresh->isEnabled());
  ASSERT_EQ(fileChoice->count(), 3);
  EXPECT_EQ(fileChoice->itemText(1), QStringLiteral("2 · 1.dcm"));
  EXPECT_EQ(fileChoice->currentText(), QStringLiteral("1 · s/0.dcm"));
  EXPECT_EQ(image->shownText(), QStringLiteral("快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"));
  EXPECT_EQ(image->accessibleName(), QStringLiteral("输出 DICOM 首帧快速预览"));

  TagPreview listing;
  listing.Path = "/out/s/0.dcm";
  listing.Rows = {{"", "00100010", "PatientName", "PN", "ANON", 0, false},
                  {"00081115[0].00081150", "00081150", "ReferencedSOPClassUID", "UI", "", 3, true}};
  // Answers with two rows. The second is nested at depth 3, with an empty value marked as cut.
  asked[0].second(listing, std::nullopt);
  page.sync(w);
  EXPECT_EQ(body->currentIndex(), 4);
  EXPECT_TRUE(refresh->isEnabled());
  EXPECT_EQ(table->accessibleName(), QStringLiteral("输出文件实际 Tag"));
  EXPECT_EQ(child<QLabel>(&page, "outputFooter")->text(),
            QStringLiteral("2 / 2 个 Tag · 从输出文件读取 · 二进制值以摘要显示"));
  EXPECT_EQ(model->index(1, 3).data(Qt::AccessibleTextRole).toString(), QStringLiteral("空值 长值已截断显示"));
  // Depth 3 gives an indent of 30.
  EXPECT_EQ(model->index(1, 0).data(Qt::UserRole).toInt(), 30);
  EXPECT_EQ(model->key(1), QStringLiteral("1:00081115[0].00081150"));

  // Typing sets the query through the edited signal, and a query that keeps no row shows the
  // no-match panel.
  QTest::keyClicks(child<SearchInput>(&page, "searchInput")->input(), QStringLiteral("nothing"));
  page.sync(w);
  EXPECT_EQ(body->currentIndex(), 3);
  // Clears the query in the workspace directly, then syncs to restore the table.
  w.outputTags.query.clear();
  page.sync(w);

  // Picking the third file: reading, then its failure with the panel and 重新读取 kept.
  fileChoice->setCurrentIndex(2);
  // The index is set and activated is emitted by hand, as a user's pick would do, so the page
  // starts reading the third file.
  emit fileChoice->activated(2);
  page.sync(w);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].first, "/out/s/2.dcm");
  EXPECT_EQ(w.outputTags.choice, "3 · s/2.dcm");
  asked[1].second(std::nullopt, Error{"文件不存在"});
  page.sync(w);
  EXPECT_EQ(body->currentIndex(), 2);
  // The strip shows the workspace's error, which carries a prefix before the reported reason.
  EXPECT_EQ(child<MessageStrip>(&page, "outputError")->text(), QStringLiteral("无法读取输出文件：文件不存在"));
  EXPECT_TRUE(refresh->isEnabled());
  QTest::mouseClick(refresh, Qt::LeftButton);
  // Clicking refresh after a failure issues a third read request.
  EXPECT_EQ(asked.size(), 3u);
}

}  // namespace
}  // namespace selvane::ui
