// The preview page of a batch of 2,000 files under five rules (10,000 change records) on the
// offscreen platform: one typed character in its search filters the table and syncs the page.
// The goal is one frame at 60 Hz (16.7 ms); the counter within_frame is 1 when the mean meets it.
// The same with the table's repaint shows what the toolkit's drawing adds (its text shaping is
// slow under the sanitizers that the test build carries).

#include "ui/preview/preview_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <benchmark/benchmark.h>

#include "ui/theme.h"
#include "ui/widgets/search_input.h"
#include "workspace/batch_run.h"

namespace {

using namespace selvane;

workspacePreview largePreview(int files, int rules) {
  static const char* const keywords[] = {"PatientName", "PatientID", "InstitutionName", "StudyDescription",
                                         "StudyInstanceUID"};
  static const char* const tags[] = {"00100010", "00100020", "00080080", "00081030", "0020000D"};
  workspacePreview p;
  p.ChangedFiles = files;
  for (int f = 0; f < files; ++f) {
    for (int r = 0; r < rules; ++r) {
      workspaceChange c;
      c.ID = std::to_string(f) + "-" + std::to_string(r);
      c.FileID = std::to_string(f);
      c.FileName = "series" + std::to_string(f / 200) + "/IM" + std::to_string(f) + ".dcm";
      c.Tag = tags[r % 5];
      c.Keyword = keywords[r % 5];
      if (f % 7 != 0) c.Before = "VALUE " + std::to_string(f * 31 % 977);
      c.After = r == 2 ? std::string() : "NEW " + std::to_string(f % 13);
      c.Status = "changed";
      p.Changes.push_back(std::move(c));
    }
  }
  p.ChangeCount = static_cast<std::int64_t>(p.Changes.size());
  return p;
}

void typeAndSync(benchmark::State& state, bool paint) {
  auto w = NewWorkspace(engineCalls{});
  w->preview = largePreview(2000, 5);
  w->previewList.reset();
  ui::PreviewPage page(
      *w, [] {}, nullptr);
  page.resize(1100, 760);
  page.show();
  page.sync(*w);
  QApplication::processEvents();
  // The page's parts, by the names the page gives them.
  QLineEdit* input = page.findChild<ui::SearchInput*>(QStringLiteral("searchInput"))->input();
  QTableView* table = page.findChild<QTableView*>(QStringLiteral("changeTable"));
  const char typed[] = {'1', 'n', '7', 'i', '4', 'e', '0', 'v'};
  std::size_t turn = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w->query.clear();
    input->clear();
    page.sync(*w);
    const char c = typed[turn++ % sizeof typed];
    state.ResumeTiming();
    QTest::keyClick(input, c);  // the page's handler writes the query
    page.sync(*w);
    if (paint) table->viewport()->repaint();
    rows += table->model()->rowCount();
  }
  state.counters["records"] = static_cast<double>(w->preview->Changes.size());
  state.counters["rows_shown"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
void TypedCharacterFiltersAndSyncs(benchmark::State& state) { typeAndSync(state, false); }
void TypedCharacterSyncsAndRepaints(benchmark::State& state) { typeAndSync(state, true); }
BENCHMARK(TypedCharacterFiltersAndSyncs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(TypedCharacterSyncsAndRepaints)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The filter alone, for the share of the frame it takes.
void FilterOfTenThousandChanges(benchmark::State& state) {
  const workspacePreview p = largePreview(2000, 5);
  const changeSearch search(p.Changes);
  const char* const queries[] = {"1", "n", "7", "i", "4", "e", "0", "v"};
  std::size_t turn = 0;
  for (auto _ : state) benchmark::DoNotOptimize(search.find(queries[turn++ % 8]));
}
BENCHMARK(FilterOfTenThousandChanges)->Unit(benchmark::kMillisecond);

// Reports whether the mean of each run fits one frame at 60 Hz.
class frameReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> marked = runs;
    for (Run& run : marked) {
      const double ms = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
      run.counters["within_frame"] = ms <= 1000.0 / 60.0 ? 1 : 0;
    }
    ConsoleReporter::ReportRuns(marked);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (auto fatal = selvane::ui::loadTheme()) return 1;
  selvane::ui::applyWorkspaceTheme(app);
  benchmark::Initialize(&argc, argv);
  frameReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
