/*
 * Checks the results page inside the main window. At two window sizes, both the empty panel and
 * the filled summary must put the page title where the rules page has its own title, and every
 * wrapped label must be shown whole. A second test walks the accessibility tree and checks that
 * each of the five summary values can be found by its text, belongs to the right row label widget
 * and carries its row's label as the description.
 */
#include "ui/workspace_ui/results_page.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "accessible_tree.h"
#include "ui/workspace_ui.h"
#include "window_test.h"

namespace selvane::ui {
namespace {

// The results page in the window at the smallest and at the first size.
class ResultsPageInWindowTest : public windowTest {
 protected:
  void SetUp() override {
    windowTest::SetUp();
    // The window opens on the results page with a scan that only has an ID.
    w->scan = workspaceScan{};
    w->scan->ScanID = "scan-1";
    w->page = workspacePage::results;
    openWindow();
    settle();
  }
  ResultsPage* page() const { return static_cast<ResultsPage*>(window->pages()->screen(PageArea::results)); }
  // The 20 ms wait and the settle let the layout catch up with the new page and size before
  // anything is measured.
  void show(workspacePage page, QSize size) {
    w->page = page;
    window->resize(size);
    QTest::qWait(20);
    settle();
  }
  // Where a page's title stands in the window.
  QPoint titleOf(QWidget* page, const QString& title) const {
    // Only visible labels count, because hidden pages can hold labels with the same text.
    for (QLabel* l : page->findChildren<QLabel*>()) {
      if (l->text() == title && l->isVisible()) return l->mapTo(window.get(), QPoint());
    }
    ADD_FAILURE() << "no title " << title.toStdString();
    return {};
  }
  // A wrapped text is whole when its label is as high as the text needs at its width and no line
  // runs past its right edge.
  static void expectWhole(QLabel* l, QWidget* within, const std::string& where) {
    ASSERT_TRUE(l->isVisible()) << where;
    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << where;
    // A 100000-pixel-high rectangle leaves word wrap room for every line, so only the width of the
    // widest line is measured against the label.
    const QRect needed = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 100000), Qt::TextWordWrap, l->text());
    EXPECT_LE(needed.width(), l->width()) << where;
    EXPECT_TRUE(within->rect().contains(QRect(l->mapTo(within, QPoint()), l->size()))) << where;
  }
};

TEST_F(ResultsPageInWindowTest, EveryTextIsWholeAndTheTitleStandsWhereTheOtherPagesHaveIt) {
  workspaceResult r;
  // The long output directory and report path check that a long value stays inside its row at both
  // sizes.
  r.OutputDir =
      "/home/radiology/exports/2024-11-18/ct-chest-follow-up/anonymised-for-the-study-group/"
      "series-0003-soft-tissue-kernel/batch-output";
  r.Succeeded = 12;
  r.ElapsedMS = 2345;
  r.PixelDataVerified = 12;
  r.SourceIntegrityVerified = true;
  r.ReportPath = r.OutputDir + "/selvane-report-20241118-101500.json";
  for (QSize size : {QSize(1100, 760), QSize(1440, 920)}) {
    const std::string at = std::to_string(size.width());
    // With no result the page must show its empty panel, part 0, before the summary is tried.
    w->result.reset();
    show(workspacePage::rules, size);
    const QPoint rulesTitle = titleOf(window->pages()->screen(PageArea::rules), QStringLiteral("编辑规则"));
    show(workspacePage::results, size);
    ASSERT_EQ(page()->shownPart(), 0);
    EXPECT_EQ(titleOf(page(), QStringLiteral("处理结果")), rulesTitle) << at;
    EXPECT_EQ(page()->emptyTitle()->text(), QStringLiteral("核对修改预览后，点击「安全写入」生成输出副本。"));
    expectWhole(page()->emptyTitle(), page(), at + " empty text");

    w->result = r;
    show(workspacePage::results, size);
    ASSERT_EQ(page()->shownPart(), 1);
    EXPECT_EQ(titleOf(page(), QStringLiteral("处理结果")), rulesTitle) << at;
    auto* scroll = page()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QRect above;
    // Each row must lie below the one before; for row 0, above is a null QRect whose bottom is -1,
    // so any top of 0 or more passes.
    for (std::size_t i = 0; i < 5; ++i) {
      QLabel* value = page()->rowValue(i);
      expectWhole(value, scroll->viewport(), at + " row " + std::to_string(i));
      const QRect here(value->mapTo(scroll->widget(), QPoint()), value->size());
      EXPECT_GE(here.top(), above.bottom()) << at << " row " << i;
      above = here;
    }
  }
}

// A screen reader walking the summary hears each row's value, not only the row's label.
TEST_F(ResultsPageInWindowTest, EveryRowValueIsInTheAccessibilityTree) {
  workspaceResult r;
  r.OutputDir = "/data/out";
  r.Succeeded = 3;
  r.ElapsedMS = 1500;
  r.PixelDataVerified = 3;
  r.SourceIntegrityVerified = true;
  r.ReportPath = "/data/out/report.json";
  w->result = r;
  // An ElapsedMS of 1500 is expected to read as "1.5 秒", and a PixelDataVerified of 3 as "3
  // 个文件通过".
  show(workspacePage::results, {1440, 920});
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(page());
  const struct {
    std::size_t row;
    const char *label, *value;
  } rows[] = {{0, "输出目录", "/data/out"},
              {1, "源文件完整性", "验证通过"},
              {2, "像素数据校验", "3 个文件通过"},
              {3, "处理耗时", "1.5 秒"},
              {4, "处理报告", "/data/out/report.json"}};
  for (const auto& c : rows) {
    QAccessibleInterface* value = accessibleNamed(root, QString::fromUtf8(c.value));
    ASSERT_NE(value, nullptr) << c.value;
    EXPECT_EQ(value->object(), page()->rowValue(c.row));
    EXPECT_EQ(value->text(QAccessible::Description), QString::fromUtf8(c.label));
    EXPECT_EQ(value->role(), QAccessible::StaticText);
    EXPECT_NE(accessibleNamed(root, QString::fromUtf8(c.label)), nullptr) << c.label;
  }
  // Once integrity is no longer verified and the window resyncs, the row's new value text must
  // also be reachable.
  w->result->SourceIntegrityVerified = false;
  window->sync();
  EXPECT_NE(accessibleNamed(root, QStringLiteral("未通过验证")), nullptr);
}

}  // namespace
}  // namespace selvane::ui
