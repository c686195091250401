/*
 * Tests the preview page, both inside a window opened on it and on its own. The fixture sends
 * copies to the system clipboard, and preview(n) fills n changes named f0.dcm, f1.dcm and so on,
 * with values BEFORE-i and AFTER-i, except that the first has no after-value. The cases check the
 * layout at two window sizes and copying by Ctrl+C and by the row menu, from both mouse and
 * keyboard. They also check the summary and cell texts, the search, and that rows vanish with
 * their preview, shown or hidden.
 */
#include "ui/preview/preview_page.h"

#include <functional>

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringLiteral>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "find_child.h"
#include "page_fixture.h"
#include "page_geometry.h"
#include "platform/shell.h"
#include "preview_changes.h"
#include "ui/preview/change_table_model.h"
#include "ui/theme.h"
#include "ui/widgets/search_input.h"
#include "ui/window/page_area.h"
#include "window_test.h"
#include "workspace/records.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

using selvane::testing::changeOf;
using selvane::testing::child;

// The preview page's parts, found by their names.
QTableView* changeTable(const QWidget* page) { return child<QTableView>(page, "changeTable"); }
// The model is reached through the table, so the tests read the same rows it shows.
ChangeTableModel* changes(const QWidget* page) { return qobject_cast<ChangeTableModel*>(changeTable(page)->model()); }
SearchInput* searchBox(const QWidget* page) { return child<SearchInput>(page, "searchInput"); }
QWidget* emptyState(const QWidget* page) { return child<QWidget>(page, "previewEmpty"); }

class PreviewPageTest : public windowTest {
 protected:
  void SetUp() override {
    windowTest::SetUp();
    // Copies go to the system clipboard, which the copy test reads back.
    w->copyText = copyToClipboard;
    w->scan = workspaceScan{};
    w->scan->ScanID = "scan-1";
    w->scan->Files.resize(1);
    w->page = workspacePage::preview;
    openWindow();
  }
  PreviewPage* page() const { return child<PreviewPage>(window.get(), "previewPage"); }
  // Change 0 gets no after-value, the case that copies as empty.
  void preview(int changes) {
    w->preview = workspacePreview{};
    w->preview->ChangedFiles = changes;
    w->preview->ChangeCount = changes;
    for (int i = 0; i < changes; ++i) {
      w->preview->Changes.push_back(changeOf("f" + std::to_string(i) + ".dcm", "BEFORE-" + std::to_string(i),
                                             i == 0 ? std::optional<std::string>() : "AFTER-" + std::to_string(i)));
    }
    w->previewList.reset();
  }
};

TEST_F(PreviewPageTest, AtTheSmallestAndALargeWindowNothingOverlapsAndTextsShowWhole) {
  const QSize sizes[] = {{1100, 760}, {1440, 920}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(size.width());
    w->preview.reset();
    window->resize(size);
    settle();
    ASSERT_TRUE(page()->isVisible());
    ASSERT_TRUE(emptyState(page())->isVisible());
    // The page fills the page area less margins of 26, 20, 26 and 16 pixels on the left, top,
    // right and bottom.
    EXPECT_EQ(page()->geometry(), child<PageArea>(window.get(), "pageArea")->rect().adjusted(26, 20, -26, -16))
        << "the page area's margins only";
    const QLabel* emptyText = child<QLabel>(emptyState(page()), "emptyPanelText");
    ASSERT_NE(emptyText, nullptr);
    selvane::testing::expectWholeText(emptyText, page());

    preview(40);
    settle();
    ASSERT_FALSE(emptyState(page())->isVisible());
    const QTableView* table = changeTable(page());
    selvane::testing::expectStackedInside(page(), {child<QLabel>(page(), "changedFiles"), searchBox(page()), table});
    EXPECT_EQ(searchBox(page())->width(), 370);
    // The table takes the height left under the search: to the page's bottom, rows in view.
    const QRect tableAt = selvane::testing::rectIn(table, page());
    EXPECT_EQ(tableAt.bottom(), page()->rect().bottom());
    EXPECT_EQ(table->columnWidth(0), 275);
    EXPECT_GE(table->columnWidth(1), 170);
    EXPECT_GE(table->columnWidth(2), 170);
    const int rows = selvane::testing::wholeRowsShown(table);
    // At least as many whole rows as the height under the header holds at 62 pixels each: 500
    // pixels of table with a 40-pixel header must show 7.
    EXPECT_GE(rows, (tableAt.height() - table->horizontalHeader()->height()) / 62);
    // The 760-tall window must show 4 whole rows and the 920-tall one 6.
    EXPECT_GE(rows, size.height() > 800 ? 6 : 4);
  }
}

TEST_F(PreviewPageTest, BothValuesCopyByCtrlCAndByTheRowMenu) {
  preview(3);
  settle();
  QTableView* table = changeTable(page());
  table->setFocus();
  QGuiApplication::clipboard()->clear();
  // With cells selected, Ctrl+C copies just the current cell: row 1's original value here, and its
  // changed value next.
  table->setCurrentIndex(changes(page())->index(1, 1));
  QTest::keySequence(table, QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("BEFORE-1"));
  table->setCurrentIndex(changes(page())->index(1, 2));
  QTest::keySequence(table, QKeySequence::Copy);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("AFTER-1"));

  // The row menu of the first row: its value after the change is absent, so it copies as empty.
  const auto pick = [&](int action) {
    // Queued before the right-click, so it runs once the menu is up; it finds the popup and picks
    // an entry with Return.
    QTimer::singleShot(0, [action] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr);
      ASSERT_EQ(menu->actions().size(), 2);
      menu->setActiveAction(menu->actions()[action]);
      QTest::keyClick(menu, Qt::Key_Return);
    });
    const QRect cell = table->visualRect(changes(page())->index(0, 0));
    // Right-clicks the first row's first cell; its entries still copy the value columns.
    QContextMenuEvent ask(QContextMenuEvent::Mouse, cell.center(), table->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(table->viewport(), &ask);
  };
  pick(0);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("BEFORE-0"));
  // Something goes on the clipboard first, so an empty result shows the absent value was copied,
  // not that nothing happened.
  QGuiApplication::clipboard()->setText(QStringLiteral("x"));
  pick(1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());

  // From the keyboard, the menu key and Shift+F10 open the current row's menu.
  const std::function<void()> asks[] = {
      [&] {
        // A keyboard request at a corner of the table, with row 1 current: the menu must follow
        // the current row, so its entries copy BEFORE-1 and AFTER-1.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), table->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(table, &key);
      },
      [&] { QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier); },
  };
  for (const auto& ask : asks) {
    table->setCurrentIndex(changes(page())->index(1, 0));
    for (const auto& [action, copied] : {std::pair{0, "BEFORE-1"}, std::pair{1, "AFTER-1"}}) {
      QGuiApplication::clipboard()->setText(QStringLiteral("x"));
      QTimer::singleShot(0, [action] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        menu->setActiveAction(menu->actions()[action]);
        QTest::keyClick(menu, Qt::Key_Return);
      });
      ask();
      EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(copied));
    }
  }

  // No row outlives its preview, even on a page not shown.
  w->page = workspacePage::rules;
  settle();
  w->preview.reset();
  settle();
  EXPECT_EQ(changes(page())->rowCount(), 0);
}

TEST(PreviewPage, SummaryTableAndSearch) {
  pageFixture f;
  Workspace& w = *f.w;
  // Built without a window: the test calls sync itself after each change to the workspace.
  PreviewPage page(w, f.changed, nullptr);
  page.resize(1100, 700);
  page.show();
  page.sync(w);
  EXPECT_TRUE(emptyState(&page)->isVisible());

  w.preview = workspacePreview{};
  w.preview->ChangedFiles = 2;
  w.preview->ChangeCount = 3;
  // One change of each kind: an empty after-value, an absent original value, and a skipped change.
  w.preview->Changes = {changeOf("a.dcm", "A1", ""), changeOf("b.dcm", std::nullopt, "B2"),
                        changeOf("c.dcm", "C3", "C3", "skipped")};
  // The raw bytes differ from the display form, and the table must show the display form.
  w.preview->Changes[0].Before = "Buc^J\xE9r\xF4me";
  w.preview->Changes[0].BeforeDisplay = "Buc^Jérôme";  // as the engine decoded it
  w.previewList.reset();
  page.sync(w);
  EXPECT_FALSE(emptyState(&page)->isVisible());
  EXPECT_EQ(child<QLabel>(&page, "changedFiles")->text(), QStringLiteral("2 个文件将被修改"));
  EXPECT_EQ(child<QLabel>(&page, "changeCount")->text(), QStringLiteral("·  3 处 Tag 修改"));
  EXPECT_EQ(changeTable(&page)->accessibleName(), QStringLiteral("原值与修改值对照"));
  ChangeTableModel* m = changes(&page);
  ASSERT_EQ(m->rowCount(), 3);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("文件 / Tag"));
  EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("Buc^Jérôme"));
  // An empty value reads 空值 and an absent one 不存在, so the two stay apart.
  EXPECT_EQ(m->index(0, 2).data().toString(), QStringLiteral("空值"));
  EXPECT_EQ(m->index(1, 1).data().toString(), QStringLiteral("不存在"));
  EXPECT_EQ(m->index(1, 0).data(ChangeTableModel::secondLineRole).toString(), QStringLiteral("00100020 · b.dcm"));
  EXPECT_EQ(m->index(0, 3).data().toString(), QStringLiteral("将修改"));
  EXPECT_EQ(m->index(2, 3).data().toString(), QStringLiteral("已跳过"));
  EXPECT_EQ(m->index(2, 3).data(Qt::ForegroundRole).value<QColor>(), mutedColor());
  EXPECT_EQ(m->index(0, 3).data(Qt::ForegroundRole).value<QColor>(), accentColor());
  EXPECT_EQ(changeTable(&page)->columnWidth(0), 275);

  // The typed text lands in the workspace's query and requests a sync, but the rows change only at
  // the page's next sync; 不存在 matches just b.dcm, whose original value shows as that label.
  searchBox(&page)->input()->insert(QStringLiteral("不存在"));  // typed through an input method
  EXPECT_EQ(w.query, "不存在");
  EXPECT_GT(f.syncs, 0);
  page.sync(w);
  ASSERT_EQ(m->rowCount(), 1);
  EXPECT_EQ(m->change(0)->FileName, "b.dcm");

  // The preview gone: the empty panel, and no row outlives it.
  w.query.clear();
  w.preview.reset();
  page.sync(w);
  // With the preview gone the stack returns to the empty panel, and the model fetched earlier now
  // has no rows.
  EXPECT_TRUE(emptyState(&page)->isVisible());
  EXPECT_EQ(m->rowCount(), 0) << "no row outlives its preview";
}

}  // namespace
}  // namespace selvane::ui
