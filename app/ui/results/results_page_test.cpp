/*
 * Tests the results page in two settings: inside the full window, and alone beside an output tag
 * page over a workspace of its own. The window tests check that texts fit whole at two sizes, that
 * the title lines up with the rules page, and that each row value is in the accessibility tree.
 * The standalone tests call sync directly after each workspace change or click, since the page
 * reads the workspace only in sync. They cover the empty texts, heading, counts, lines, button
 * visibility and enabling, view switching, telling the outcome once per result, and Tab stops and
 * tab roles.
 */
#include "ui/results/results_page.h"

#include <QAccessible>
#include <QDir>
#include <QLabel>
#include <QLatin1Char>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "accessible_tree.h"
#include "find_child.h"
#include "page_fixture.h"
#include "page_geometry.h"
#include "ui/accessibility/tab_stops.h"
#include "ui/results/output_tags_page.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/page_tab_list.h"
#include "window_test.h"
#include "workspace/records.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;

// The results page's parts, found by their names.
ActionButton* button(const QWidget* page, const char* name) { return child<ActionButton>(page, name); }
// Looks up a child label by object name; the heading and counts are found this way.
QLabel* label(const QWidget* page, const char* name) { return child<QLabel>(page, name); }
// Row values are named by index, from resultValue0 up.
QLabel* rowValue(const QWidget* page, std::size_t row) {
  return child<QLabel>(page, ("resultValue" + std::to_string(row)).c_str());
}
// The empty message is the label named emptyPanelText inside the empty panel.
QLabel* emptyText(const QWidget* page) { return child<QLabel>(child<QWidget>(page, "resultsEmpty"), "emptyPanelText"); }
// All labels with one object name, so failure and warning lines can be counted.
QList<QLabel*> lines(const QWidget* page, const char* name) {
  return page->findChildren<QLabel*>(QString::fromLatin1(name));
}
// Which part the page shows: the empty panel, the summary (and not the empty panel) or the
// output tag view.
bool showsEmpty(const QWidget* page) { return child<QWidget>(page, "resultsEmpty")->isVisible(); }
// The summary counts as shown only while the empty panel is hidden as well.
bool showsSummary(const QWidget* page) {
  return child<QWidget>(page, "resultsSummary")->isVisible() && !showsEmpty(page);
}

// The results page in the window at the smallest and at the first size.
class ResultsPageInWindowTest : public windowTest {
 protected:
  // Gives the workspace a scan and opens the window on the results page.
  void SetUp() override {
    windowTest::SetUp();
    w->scan = workspaceScan{};
    w->scan->ScanID = "scan-1";
    w->page = workspacePage::results;
    openWindow();
    settle();
  }
  ResultsPage* page() const { return child<ResultsPage>(window.get(), "resultsPage"); }
  // Switches page and resizes, waiting up to 5 seconds for the window to reach the size before
  // letting it settle.
  void show(workspacePage page, QSize size) {
    w->page = page;
    window->resize(size);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, 5000));
    settle();
  }
  // Where a page's title stands in the window.
  QPoint titleOf(QWidget* page, const QString& title) const {
    // Returns the top-left corner, in window coordinates, of the first visible label with exactly
    // the title's text, failing the test when none matches.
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
    // The label must be at least as tall as its wrapped text needs at its current width.
    EXPECT_GE(l->height(), l->heightForWidth(l->width())) << where;
    // A very tall box leaves only the width to limit the wrap, so a word wider than the label
    // shows up as a wider rectangle.
    const QRect needed = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 100000), Qt::TextWordWrap, l->text());
    EXPECT_LE(needed.width(), l->width()) << where;
    // The label must also lie wholly inside the given area.
    EXPECT_TRUE(within->rect().contains(QRect(l->mapTo(within, QPoint()), l->size()))) << where;
  }
};

TEST_F(ResultsPageInWindowTest, EveryTextIsWholeAndTheTitleStandsWhereTheOtherPagesHaveIt) {
  workspaceResult r;
  // A long path forces the output directory row to wrap.
  r.OutputDir =
      "/home/radiology/exports/2024-11-18/ct-chest-follow-up/anonymised-for-the-study-group/"
      "series-0003-soft-tissue-kernel/batch-output";
  r.Succeeded = 12;
  r.ElapsedMS = 2345;
  r.PixelDataVerified = 12;
  r.SourceIntegrityVerified = true;
  r.ReportPath = r.OutputDir + "/selvane-report-20241118-101500.json";
  // One output file makes the output inspectable, so the view tabs and folder button show beside
  // the clear button.
  r.Files = {workspaceOutputFile{"f1", "IM1.dcm", r.OutputDir + "/IM1.dcm"}};  // so all four buttons show
  for (QSize size : {QSize(1100, 760), QSize(1440, 920)}) {
    const std::string at = std::to_string(size.width());
    // Dropping the result first shows the empty panel at each size.
    w->result.reset();
    show(workspacePage::rules, size);
    // The rules page's title position is the reference the results title must match.
    const QPoint rulesTitle = titleOf(child<QWidget>(window.get(), "rulesPage"), QStringLiteral("编辑规则"));
    show(workspacePage::results, size);
    ASSERT_TRUE(showsEmpty(page()));
    EXPECT_EQ(titleOf(page(), QStringLiteral("处理结果")), rulesTitle) << at;
    EXPECT_EQ(emptyText(page())->text(), QStringLiteral("核对修改预览后，点击「安全写入」生成输出副本。"));
    expectWhole(emptyText(page()), page(), at + " empty text");

    w->result = r;
    show(workspacePage::results, size);
    ASSERT_TRUE(showsSummary(page()));
    EXPECT_EQ(titleOf(page(), QStringLiteral("处理结果")), rulesTitle) << at;
    // Checks that all buttons fit whole and that there are four.
    EXPECT_EQ(selvane::testing::expectWholeButtons(page()), 4) << at;
    QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
    // Saves a screenshot at each width into the artifacts directory.
    EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/results-page-%1.png").arg(size.width())));
    auto* scroll = page()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QRect above;
    // Each of the five values is whole within the viewport and starts no higher than the bottom of
    // the one before; a default QRect's bottom lies above any row, so the first row passes.
    for (std::size_t i = 0; i < 5; ++i) {
      QLabel* value = rowValue(page(), i);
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
  show(workspacePage::results, {1440, 920});
  // Searches from the page's accessible interface for each row's value.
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
    // The value is found by its own text as its accessible name.
    QAccessibleInterface* value = accessibleNamed(root, QString::fromUtf8(c.value));
    ASSERT_NE(value, nullptr) << c.value;
    EXPECT_EQ(value->object(), rowValue(page(), c.row));
    // The row label is carried as the value's description.
    EXPECT_EQ(value->text(QAccessible::Description), QString::fromUtf8(c.label));
    EXPECT_EQ(value->role(), QAccessible::StaticText);
    EXPECT_NE(accessibleNamed(root, QString::fromUtf8(c.label)), nullptr) << c.label;
  }
  // A changed result shows up in the tree once the window syncs again.
  w->result->SourceIntegrityVerified = false;
  window->sync();
  EXPECT_NE(accessibleNamed(root, QStringLiteral("未通过验证")), nullptr);
}

// A results page at the window's width, beside its output tag page, over an empty workspace.
struct resultsFixture {
  // Members start in declaration order, so the workspace exists before the tag page and the
  // results page use it.
  pageFixture f;
  // Made without a parent; the results page adopts it into its stack.
  OutputTagsPage* tags = new OutputTagsPage(*f.w, f.changed, nullptr);
  ResultsPage page{*f.w, f.changed, tags, nullptr};
  resultsFixture() { page.resize(1100, 700); }
};

TEST(ResultsPage, HeadingsButtonsAndLines) {
  resultsFixture r;
  Workspace& w = *r.f.w;
  ResultsPage& page = r.page;
  page.show();
  // A fresh workspace has no result, so the empty panel shows.
  page.sync(w);
  EXPECT_TRUE(showsEmpty(&page));
  EXPECT_EQ(emptyText(&page)->text(), QStringLiteral("核对修改预览后，点击「安全写入」生成输出副本。"));
  // The demo flag changes only the empty message.
  w.demo = true;
  page.sync(w);
  EXPECT_EQ(emptyText(&page)->text(), QStringLiteral("合成演示不会写入文件，因此不生成处理结果。"));
  w.demo = false;

  // Two failures and no successes give the warning tone and two failure lines.
  w.result = resultOf(0, 2);
  w.result->Warnings = {"已跳过 1 个无效文件"};
  page.sync(w);
  EXPECT_TRUE(showsSummary(&page));
  EXPECT_EQ(label(&page, "resultHeading")->text(), QStringLiteral("处理结束，部分文件失败"));
  EXPECT_EQ(label(&page, "resultHeading")->property("tone").toString(), QStringLiteral("warning"));
  EXPECT_EQ(label(&page, "resultCounts")->text(), QStringLiteral("0 个成功 · 0 个跳过 · 2 个失败"));
  ASSERT_EQ(lines(&page, "failureLine").size(), 2);
  EXPECT_EQ(lines(&page, "failureLine")[1]->text(), QStringLiteral("bad1.dcm：像素数据校验失败"));
  EXPECT_EQ(lines(&page, "failureLine")[0]->property("tone").toString(), QStringLiteral("danger"));
  ASSERT_EQ(lines(&page, "warningLine").size(), 1);
  // Nothing was written, so neither view tab nor the folder button shows, though the clear button
  // does.
  EXPECT_FALSE(button(&page, "showSummaryButton")->isVisible() || button(&page, "showOutputTagsButton")->isVisible() ||
               button(&page, "openOutputFolderButton")->isVisible())
      << "nothing was written";
  EXPECT_TRUE(button(&page, "clearResultsButton")->isVisible());
  EXPECT_EQ(rowValue(&page, 3)->text(), QStringLiteral("1.2 秒"));

  w.result = resultOf(3, 0);
  page.sync(w);
  EXPECT_EQ(label(&page, "resultHeading")->text(), QStringLiteral("文件已写入"));
  EXPECT_TRUE(lines(&page, "failureLine").empty());
  EXPECT_TRUE(button(&page, "showOutputTagsButton")->isVisible());
  EXPECT_EQ(button(&page, "showSummaryButton")->property("kind").toString(), QStringLiteral("primary"));
  EXPECT_EQ(rowValue(&page, 4)->text(), QStringLiteral("/out/report.json"));

  // The clear button waits for jobs and dialogs; the folder button for jobs.
  w.busy = "正在导入";
  page.sync(w);
  EXPECT_FALSE(button(&page, "clearResultsButton")->isEnabled());
  EXPECT_FALSE(button(&page, "openOutputFolderButton")->isEnabled());
  w.busy.clear();
  // An open rule disables only the clear button.
  w.ruleOpen = true;
  page.sync(w);
  EXPECT_FALSE(button(&page, "clearResultsButton")->isEnabled());
  EXPECT_TRUE(button(&page, "openOutputFolderButton")->isEnabled());
  w.ruleOpen = false;
  page.sync(w);

  std::vector<std::string> asked;
  // Records each path the tag view asks to inspect.
  w.inspectOutput = [&asked](std::string path, auto) { asked.push_back(std::move(path)); };
  // The click only flips the workspace flag; sync then swaps the stack to the tag view.
  QTest::mouseClick(button(&page, "showOutputTagsButton"), Qt::LeftButton);
  page.sync(w);
  EXPECT_TRUE(r.tags->isVisible());
  EXPECT_FALSE(showsEmpty(&page) || showsSummary(&page));
  EXPECT_EQ(button(&page, "showOutputTagsButton")->property("kind").toString(), QStringLiteral("primary"));
  EXPECT_EQ(button(&page, "showSummaryButton")->property("kind").toString(), QStringLiteral("default"));
  // Opening the tag view inspected the first output file once.
  EXPECT_EQ(asked, std::vector<std::string>{"/out/s/0.dcm"});
  QTest::mouseClick(button(&page, "showSummaryButton"), Qt::LeftButton);
  page.sync(w);
  EXPECT_TRUE(showsSummary(&page));

  // The click clears the result; the following sync shows the empty panel again.
  QTest::mouseClick(button(&page, "clearResultsButton"), Qt::LeftButton);
  page.sync(w);
  EXPECT_FALSE(w.result);
  EXPECT_TRUE(showsEmpty(&page));
}

// A screen reader is told the outcome when it comes: the heading is a notification named by it,
// with the counts as its description, told once for each result however often the page is drawn
// or left and shown again.
TEST(ResultsPage, TheOutcomeIsToldWhenItComes) {
  // Collects accessibility events raised while the test runs.
  accessibleEvents events;
  // Without a platform bridge no events arrive, so the test is skipped.
  if (!accessibleEvents::live()) GTEST_SKIP() << "no accessibility bridge on this platform";
  resultsFixture r;
  Workspace& w = *r.f.w;
  ResultsPage& page = r.page;
  // Each Alert event becomes "name|description" and must come from a Notification.
  const auto told = [&events] {
    QStringList out;
    for (const auto& e : events.of(QAccessible::Alert)) {
      EXPECT_EQ(e.role, QAccessible::Notification);
      out << e.name + QLatin1Char('|') + e.description;
    }
    return out;
  };
  w.result = resultOf(3, 0);
  page.sync(w);
  // A sync while the page is hidden tells nothing.
  EXPECT_TRUE(told().isEmpty()) << "nothing is told while the page is hidden";
  page.show();
  const QString written = QStringLiteral("文件已写入|3 个成功 · 0 个跳过 · 0 个失败");
  EXPECT_EQ(told(), QStringList{written});
  // Syncing again and hiding and showing the page leave the outcome told only once.
  page.sync(w);
  page.hide();
  page.show();
  page.sync(w);
  EXPECT_EQ(told(), QStringList{written}) << "the same result is told once";

  // A different outcome is told in addition to the first.
  w.result = resultOf(0, 2);
  page.sync(w);
  EXPECT_EQ(told(), (QStringList{written, QStringLiteral("处理结束，部分文件失败|0 个成功 · 0 个跳过 · 2 个失败")}));
  // Syncing with no result forgets the told outcome, so the same result after it is told a third
  // time.
  w.result.reset();
  page.sync(w);
  w.result = resultOf(3, 0);
  page.sync(w);
  EXPECT_EQ(told().size(), 3) << "the same outcome again after another run is told again";
}

// The heading, the counts, the rows and the failure lines are reached by Tab, and the view shown
// is the checked one of its two buttons.
TEST(ResultsPage, TheOutcomeIsReachedByTabAndTheShownViewIsChecked) {
  resultsFixture r;
  Workspace& w = *r.f.w;
  ResultsPage& page = r.page;
  page.show();
  w.result = resultOf(3, 0);
  // Adds one failure to a successful result so a failure line exists to check.
  w.result->Failures = resultOf(0, 1).Failures;
  page.sync(w);
  ASSERT_EQ(lines(&page, "failureLine").size(), 1);
  for (QWidget* stop :
       std::initializer_list<QWidget*>{label(&page, "resultHeading"), label(&page, "resultCounts"), rowValue(&page, 0),
                                       rowValue(&page, 4), lines(&page, "failureLine")[0]}) {
    // Each of these must take focus from Tab.
    EXPECT_TRUE(stop->focusPolicy() & Qt::TabFocus) << stop->objectName().toStdString();
  }
  // Every Tab stop must have an accessible name.
  EXPECT_EQ(unnamedTabStops(&page), QStringList{}) << "no Tab stop without a name";
  QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(label(&page, "resultHeading"));
  EXPECT_EQ(heading->role(), QAccessible::Notification);
  EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("文件已写入"));
  EXPECT_EQ(heading->text(QAccessible::Description), QStringLiteral("3 个成功 · 0 个跳过 · 0 个失败"));

  // Reports whether a view button is checked, first asserting that it can be checked.
  const auto checked = [&page](const char* name) {
    QAccessibleInterface* at = QAccessible::queryAccessibleInterface(button(&page, name));
    EXPECT_TRUE(at->state().checkable) << name;
    return bool(at->state().checked);
  };
  EXPECT_TRUE(checked("showSummaryButton"));
  EXPECT_FALSE(checked("showOutputTagsButton"));
  w.inspectOutput = [](const std::string&, auto) {};
  QTest::mouseClick(button(&page, "showOutputTagsButton"), Qt::LeftButton);
  page.sync(w);
  EXPECT_FALSE(checked("showSummaryButton"));
  EXPECT_TRUE(checked("showOutputTagsButton"));
  // Clicking the view already shown keeps it checked rather than toggling it off.
  QTest::mouseClick(button(&page, "showOutputTagsButton"), Qt::LeftButton);
  page.sync(w);
  EXPECT_TRUE(checked("showOutputTagsButton")) << "a click on the shown view leaves it checked";

  // The two views are a tab list's two tabs, the shown one selected and the one Tab stop, however
  // the view was chosen and wherever the keyboard was among them.
  auto* views = child<QWidget>(&page, "resultViews");
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(views);
  EXPECT_EQ(list->role(), QAccessible::PageTabList);
  EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("结果视图"));
  ASSERT_EQ(list->childCount(), 2);
  const char* tabs[] = {"showSummaryButton", "showOutputTagsButton"};
  // Focus is put on the tab not about to be shown, so the check proves the Tab stop follows the
  // shown view rather than the focus.
  for (const bool tagView : {false, true, false}) {
    button(&page, tabs[tagView ? 0 : 1])->setFocus(Qt::TabFocusReason);
    w.outputTags.visible = tagView;
    page.sync(w);
    for (int i = 0; i < 2; ++i) {
      QAccessibleInterface* at = QAccessible::queryAccessibleInterface(button(&page, tabs[i]));
      EXPECT_EQ(at->role(), QAccessible::PageTab) << tabs[i];
      EXPECT_EQ(list->indexOfChild(at), i) << tabs[i];
      EXPECT_EQ(bool(at->state().selected), (i == 1) == tagView) << tabs[i];
    }
    // Only the shown view's tab is a Tab stop in the list.
    EXPECT_EQ(tabStopsIn(views), QList<QWidget*>{button(&page, tabs[tagView ? 1 : 0])}) << tagView;
  }
}

}  // namespace
}  // namespace selvane::ui
