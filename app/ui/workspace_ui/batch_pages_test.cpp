// The preview and results pages and the output tag view over workspaces made in the test.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "preview_changes.h"
#include "test_window.h"
#include "ui/output_preview_ui.h"
#include "ui/workspace_ui/preview_page.h"
#include "ui/workspace_ui/results_page.h"
#include "workspace/output_preview.h"

namespace selvane::ui {
namespace {

using selvane::testing::changeOf;

// Each test gets a workspace with no engine calls and a manual task runner, so no background work
// runs by itself. syncs counts how often a page asks for a sync through changed.
struct pageFixture {
  std::unique_ptr<Workspace> w = NewWorkspace(engineCalls{}, std::make_shared<manualTaskRunner>());
  int syncs = 0;
  syncRequest changed = [this] { ++syncs; };
};

TEST(PreviewPage, SummaryTableAndSearch) {
  pageFixture f;
  Workspace& w = *f.w;
  PreviewPage page(w, f.changed, nullptr);
  page.resize(1100, 700);
  page.show();
  page.sync(w);
  // With no preview, the page shows its empty panel instead of the table.
  EXPECT_TRUE(page.showingEmptyPanel());

  // The three changes cover an empty new value, a tag that did not exist before, and a skipped row
  // whose value stays the same.
  w.preview = workspacePreview{};
  w.preview->ChangedFiles = 2;
  w.preview->ChangeCount = 3;
  w.preview->Changes = {changeOf("a.dcm", "A1", ""), changeOf("b.dcm", std::nullopt, "B2"),
                        changeOf("c.dcm", "C3", "C3", "skipped")};
  w.previewList.reset();
  page.sync(w);
  EXPECT_FALSE(page.showingEmptyPanel());
  EXPECT_EQ(page.changedFiles()->text(), QStringLiteral("2 个文件将被修改"));
  EXPECT_EQ(page.changeCount()->text(), QStringLiteral("·  3 处 Tag 修改"));
  EXPECT_EQ(page.table()->accessibleName(), QStringLiteral("原值与修改值对照"));
  ChangeTableModel* m = page.model();
  ASSERT_EQ(m->rowCount(), 3);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("文件 / Tag"));
  // An empty value reads 空值 and a missing one (nullopt) reads 不存在. The status column shows 将修改 in
  // the accent colour or 已跳过 in the muted colour.
  EXPECT_EQ(m->index(0, 2).data().toString(), QStringLiteral("空值"));
  EXPECT_EQ(m->index(1, 1).data().toString(), QStringLiteral("不存在"));
  EXPECT_EQ(m->index(1, 0).data(ChangeTableModel::secondLineRole).toString(), QStringLiteral("00100020 · b.dcm"));
  EXPECT_EQ(m->index(0, 3).data().toString(), QStringLiteral("将修改"));
  EXPECT_EQ(m->index(2, 3).data().toString(), QStringLiteral("已跳过"));
  EXPECT_EQ(m->index(2, 3).data(Qt::ForegroundRole).value<QColor>(), mutedColor());
  EXPECT_EQ(m->index(0, 3).data(Qt::ForegroundRole).value<QColor>(), accentColor());
  EXPECT_EQ(page.table()->columnWidth(0), 275);

  // insert adds the whole text as one edit, as an input method would, rather than key by key. The
  // page writes it to w.query and asks for a sync.
  page.search()->input()->insert(QStringLiteral("不存在"));  // typed through an input method
  EXPECT_EQ(w.query, "不存在");
  EXPECT_GT(f.syncs, 0);
  page.sync(w);
  // The query matches the text shown for b.dcm's missing original value, so only that row remains
  // after the next sync.
  ASSERT_EQ(m->rowCount(), 1);
  EXPECT_EQ(m->change(0)->FileName, "b.dcm");

  // A new preview: all rows again, scrolled back to the top.
  w.query.clear();
  // Dropping the preview must empty the model as well as bring back the empty panel.
  w.preview.reset();
  page.sync(w);
  EXPECT_TRUE(page.showingEmptyPanel());
  EXPECT_EQ(m->rowCount(), 0) << "no row outlives its preview";
}

// Every success gets an ID, a relative path and an output path under /out, and every failure gets
// a file name and a reason. A report path is set only when at least one file succeeded.
workspaceResult resultOf(std::int64_t succeeded, std::int64_t failed) {
  workspaceResult r;
  r.OutputDir = "/out";
  r.Succeeded = succeeded;
  r.Failed = failed;
  r.ElapsedMS = 1234;
  r.PixelDataVerified = succeeded;
  r.SourceIntegrityVerified = true;
  r.ReportPath = succeeded ? "/out/report.json" : "";
  for (std::int64_t i = 0; i < succeeded; ++i) {
    r.Files.push_back(
        {"f" + std::to_string(i), "s/" + std::to_string(i) + ".dcm", "/out/s/" + std::to_string(i) + ".dcm"});
  }
  for (std::int64_t i = 0; i < failed; ++i)
    r.Failures.push_back({"bad" + std::to_string(i) + ".dcm", "像素数据校验失败"});
  return r;
}

TEST(ResultsPage, HeadingsButtonsAndLines) {
  pageFixture f;
  Workspace& w = *f.w;
  auto* tags = new OutputTagsPage(w, f.changed, nullptr);
  ResultsPage page(w, f.changed, tags, nullptr);
  page.resize(1100, 700);
  page.show();
  page.sync(w);
  EXPECT_EQ(page.shownPart(), 0);
  EXPECT_EQ(page.emptyTitle()->text(), QStringLiteral("核对修改预览后，点击「安全写入」生成输出副本。"));
  w.demo = true;
  page.sync(w);
  EXPECT_EQ(page.emptyTitle()->text(), QStringLiteral("合成演示不会写入文件，因此不生成处理结果。"));
  w.demo = false;

  // With zero successes and two failures, the heading takes the warning tone and the failure lines
  // the danger tone. The summary, tags and folder buttons stay hidden because nothing was written.
  w.result = resultOf(0, 2);
  w.result->Warnings = {"已跳过 1 个无效文件"};
  page.sync(w);
  EXPECT_EQ(page.shownPart(), 1);
  EXPECT_EQ(page.heading()->text(), QStringLiteral("处理结束，部分文件失败"));
  EXPECT_EQ(page.heading()->property("tone").toString(), QStringLiteral("warning"));
  EXPECT_EQ(page.counts()->text(), QStringLiteral("0 个成功 · 0 个跳过 · 2 个失败"));
  ASSERT_EQ(page.failureLines().size(), 2u);
  EXPECT_EQ(page.failureLines()[1]->text(), QStringLiteral("bad1.dcm：像素数据校验失败"));
  EXPECT_EQ(page.failureLines()[0]->property("tone").toString(), QStringLiteral("danger"));
  ASSERT_EQ(page.warningLines().size(), 1u);
  EXPECT_FALSE(page.summaryButton()->isVisible() || page.outputTagsButton()->isVisible() ||
               page.openFolderButton()->isVisible())
      << "nothing was written";
  EXPECT_TRUE(page.clearButton()->isVisible());
  // The ElapsedMS of 1234 set by resultOf is shown to one decimal: 1.2 秒.
  EXPECT_EQ(page.rowValue(3)->text(), QStringLiteral("1.2 秒"));

  w.result = resultOf(3, 0);
  page.sync(w);
  EXPECT_EQ(page.heading()->text(), QStringLiteral("文件已写入"));
  EXPECT_TRUE(page.failureLines().empty());
  EXPECT_TRUE(page.outputTagsButton()->isVisible());
  EXPECT_TRUE(page.summaryButton()->primary());
  EXPECT_EQ(page.rowValue(4)->text(), QStringLiteral("/out/report.json"));

  // The clear button waits for jobs and dialogs; the folder button for jobs.
  w.busy = "正在导入";
  page.sync(w);
  EXPECT_FALSE(page.clearButton()->isEnabled());
  EXPECT_FALSE(page.openFolderButton()->isEnabled());
  w.busy.clear();
  w.ruleOpen = true;
  page.sync(w);
  EXPECT_FALSE(page.clearButton()->isEnabled());
  EXPECT_TRUE(page.openFolderButton()->isEnabled());
  w.ruleOpen = false;
  page.sync(w);

  std::vector<std::string> asked;
  // Records each path the tags view is asked to read. The completion callback is dropped, so that
  // read never finishes.
  w.inspectOutput = [&asked](std::string path, auto) { asked.push_back(std::move(path)); };
  QTest::mouseClick(page.outputTagsButton(), Qt::LeftButton);
  page.sync(w);
  EXPECT_EQ(page.shownPart(), 2);
  EXPECT_TRUE(page.outputTagsButton()->primary());
  EXPECT_FALSE(page.summaryButton()->primary());
  // Opening the output tags part asks for the first written file, /out/s/0.dcm.
  EXPECT_EQ(asked, std::vector<std::string>{"/out/s/0.dcm"});
  QTest::mouseClick(page.summaryButton(), Qt::LeftButton);
  page.sync(w);
  EXPECT_EQ(page.shownPart(), 1);

  // Clearing drops the result and sends the page back to its empty part.
  QTest::mouseClick(page.clearButton(), Qt::LeftButton);
  page.sync(w);
  EXPECT_FALSE(w.result);
  EXPECT_EQ(page.shownPart(), 0);
}

TEST(OutputTagsPage, StatesTableAndChoice) {
  pageFixture f;
  Workspace& w = *f.w;
  w.result = resultOf(3, 0);
  // Without a relative path, the second file's entry shows the bare name 1.dcm, as itemText(1)
  // checks.
  w.result->Files[1].RelativePath.clear();
  // Keeps each read request's completion, so the test decides when each read finishes and with
  // what.
  std::vector<std::pair<std::string, std::function<void(std::optional<TagPreview>, std::optional<Error>)>>> asked;
  w.inspectOutput = [&asked](std::string path, auto done) { asked.emplace_back(std::move(path), std::move(done)); };
  // Every image read fails at once, and the image box shows that error as text.
  w.inspectImage = [](std::string, auto done) {
    done(nullptr, Error{"快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"});
  };
  OutputTagsPage page(w, f.changed, nullptr);
  page.resize(1000, 700);
  page.show();
  showOutputTags(w);
  page.sync(w);
  // The page reports state 1 while the first read is pending, with refresh disabled. Further on,
  // the test sees 4 with the table, 3 when the search matches nothing, and 2 after a failed read.
  EXPECT_EQ(page.bodyState(), 1);
  EXPECT_FALSE(page.refreshButton()->isEnabled());
  ASSERT_EQ(page.fileChoice()->count(), 3);
  EXPECT_EQ(page.fileChoice()->itemText(1), QStringLiteral("2 · 1.dcm"));
  EXPECT_EQ(page.fileChoice()->currentText(), QStringLiteral("1 · s/0.dcm"));
  EXPECT_EQ(page.imageBox()->shownText(), QStringLiteral("快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"));
  EXPECT_EQ(page.imageBox()->accessibleName(), QStringLiteral("输出 DICOM 首帧快速预览"));

  TagPreview listing;
  listing.Path = "/out/s/0.dcm";
  listing.Rows = {{"", "00100010", "PatientName", "PN", "ANON", 0, false},
                  {"00081115[0].00081150", "00081150", "ReferencedSOPClassUID", "UI", "", 3, true}};
  // Completes the first read with two rows: a top-level name and a nested, flagged row with an
  // empty value.
  asked[0].second(listing, std::nullopt);
  page.sync(w);
  EXPECT_EQ(page.bodyState(), 4);
  EXPECT_TRUE(page.refreshButton()->isEnabled());
  EXPECT_EQ(page.table()->accessibleName(), QStringLiteral("输出文件实际 Tag"));
  EXPECT_EQ(page.footer()->text(), QStringLiteral("2 / 2 个 Tag · 从输出文件读取 · 二进制值以摘要显示"));
  EXPECT_EQ(page.model()->index(1, 3).data(Qt::AccessibleTextRole).toString(), QStringLiteral("空值 长值已截断显示"));
  EXPECT_EQ(page.model()->index(1, 0).data(Qt::UserRole).toInt(), 30);
  // A model key joins the row position with the row's path.
  EXPECT_EQ(page.model()->key(1), QStringLiteral("1:00081115[0].00081150"));

  QTest::keyClicks(page.search()->input(), QStringLiteral("nothing"));
  page.sync(w);
  EXPECT_EQ(page.bodyState(), 3);
  w.outputTags.query.clear();
  page.sync(w);

  // Picking the third file: reading, then its failure with the panel and 重新读取 kept.
  page.fileChoice()->setCurrentIndex(2);
  // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
  // test emits it to start the read of the third file.
  emit page.fileChoice()->activated(2);
  page.sync(w);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].first, "/out/s/2.dcm");
  EXPECT_EQ(w.outputTags.choice, "3 · s/2.dcm");
  // Failing the second read shows the error strip while refresh stays usable. A click on refresh
  // then issues a third read request.
  asked[1].second(std::nullopt, Error{"文件不存在"});
  page.sync(w);
  EXPECT_EQ(page.bodyState(), 2);
  EXPECT_EQ(page.errorStrip()->text(), QStringLiteral("无法读取输出文件：文件不存在"));
  EXPECT_TRUE(page.refreshButton()->isEnabled());
  QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
  EXPECT_EQ(asked.size(), 3u);
}

}  // namespace
}  // namespace selvane::ui
