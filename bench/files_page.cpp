// The files page over a workspace of 20,000 scanned files, on the offscreen window: one typed
// character in the file search (re-filter, model reset, sync, paint) and one selection (the
// inspector's sync with a listing and a frame) must each fit one 60 Hz frame (16.7 ms); and the
// file table's memory per file must not depend on how many files the window can show.
#include <cstddef>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <benchmark/benchmark.h>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's allocator counts
#else
#include <malloc.h>
#endif

#include "ui/files/files_page.h"
#include "ui/image/image_bitmap.h"
#include "ui/tags/source_tag_list.h"
#include "ui/theme.h"
#include "ui/window/main_window.h"
#include "workspace/workspace.h"

namespace {

using namespace selvane;

std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A window that posts nothing: the inspectors below answer at once.
class benchWindow final : public workspaceWindow {
 public:
  void post(step fn) override { fn(); }
  Result<std::vector<std::string>> openPanel(const openPanelSettings&) override { return std::vector<std::string>{}; }
  void showAndFocus() override {}
};

workspaceScan scanOf(int count) {
  workspaceScan s;
  s.ScanID = "bench-scan";
  s.Sources = {"/data/archive"};
  s.Total = s.Valid = count;
  s.Studies = 40;
  s.Series = 200;
  const char* modalities[] = {"CT", "MR", "US", "OT"};
  const char* series[] = {"Thorax 1.0 mm", "Head axial", "Abdomen portal venous", "Localizer"};
  s.Files.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    workspaceFile f;
    char name[32];
    std::snprintf(name, sizeof name, "IM%05d.dcm", i);
    f.ID = "2.25." + std::to_string(1000000 + i);
    f.FileName = name;
    f.Path = "/data/archive/study-" + std::to_string(i / 500) + "/" + name;
    f.Size = 524288 + i;
    f.Valid = true;
    f.Status = i % 97 == 0 ? "warning" : "ok";
    f.Modality = modalities[i % 4];
    f.PatientName = "PATIENT^" + std::to_string(i / 500);
    f.PatientID = "P" + std::to_string(70000 + i / 500);
    f.SeriesDescription = series[(i / 100) % 4];
    s.Files.push_back(std::move(f));
  }
  return s;
}

TagPreview listingOf(const std::string& path) {
  TagPreview p;
  p.Path = path;
  for (int i = 0; i < 120; ++i) {
    TagValue row;
    char tag[16];
    std::snprintf(tag, sizeof tag, "0008%04X", i * 2);
    row.Path = row.Tag = tag;
    row.Keyword = "Keyword" + std::to_string(i);
    row.VR = "LO";
    row.Value = "value " + std::to_string(i);
    p.Rows.push_back(row);
  }
  return p;
}

struct page {
  std::unique_ptr<Workspace> w;
  std::unique_ptr<ui::MainWindow> window;
  bitmap frame;

  explicit page(int files) {
    w = NewWorkspace(engineCalls{});
    w->SetWindow(std::make_shared<benchWindow>());
    PreviewRaster r;
    r.Width = r.Height = 512;
    r.Pixels.assign(512 * 512, 90);
    frame = ui::toolkitBitmap(r);
    w->inspectSource = [](const std::string& path, const auto& done) { done(listingOf(path), std::nullopt); };
    w->inspectImage = [this](const std::string&, const auto& done) { done(frame, std::nullopt); };
    w->scan = scanOf(files);
    w->fileIndex = -1;
    window = std::make_unique<ui::MainWindow>(*w);
    window->resize(1440, 920);
    window->show();
    window->sync();
    settle();
  }
  // The files page and its parts, by the names the page gives them.
  ui::FilesPage* files() const { return window->findChild<ui::FilesPage*>(QStringLiteral("filesPage")); }
  QTableView* table() const { return files()->findChild<QTableView*>(QStringLiteral("fileTable")); }
  QLineEdit* search() const {
    return files()->findChild<QWidget*>(QStringLiteral("filesSearchRow"))->findChild<QLineEdit*>();
  }
  ui::SourceTagList* tags() const { return files()->findChild<ui::SourceTagList*>(QStringLiteral("tagList")); }
  // One turn of the event loop: the queued sync and the paint, as a frame would.
  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
  }
};

// Made once and left to the process: it lives until after the application is gone.
page& shared() {
  static page* p = new page(20000);
  return *p;
}

void BM_TypeOneCharacterInTheFileSearch(benchmark::State& state) {
  page& p = shared();
  QLineEdit* input = p.search();
  input->clear();
  p.w->query.clear();
  p.window->sync();
  input->setFocus();
  bool typed = false;
  for (auto _ : state) {
    if (typed) {
      QTest::keyClick(input, Qt::Key_Backspace);
    } else {
      QTest::keyClick(input, Qt::Key_3);  // "3": a tenth of the names keep
    }
    typed = !typed;
    page::settle();
  }
  state.counters["files"] = 20000;
  state.counters["shown"] = static_cast<double>(p.table()->model()->rowCount());
}
BENCHMARK(BM_TypeOneCharacterInTheFileSearch)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// The same frame in its parts: the filter alone, and the page's sync without the paint.
void BM_FilterTheFiles(benchmark::State& state) {
  page& p = shared();
  bool typed = false;
  for (auto _ : state) {
    p.w->query = typed ? "" : "3";
    typed = !typed;
    benchmark::DoNotOptimize(visibleFiles(*p.w));
  }
}
BENCHMARK(BM_FilterTheFiles)->Unit(benchmark::kMillisecond)->MinTime(0.3);

void BM_SyncAfterATypedCharacter(benchmark::State& state) {
  page& p = shared();
  bool typed = false;
  for (auto _ : state) {
    p.w->query = typed ? "" : "3";
    typed = !typed;
    p.window->sync();
  }
  p.w->query.clear();
  p.window->sync();
  page::settle();
}
BENCHMARK(BM_SyncAfterATypedCharacter)->Unit(benchmark::kMillisecond)->MinTime(0.3);

void BM_SelectAFile(benchmark::State& state) {
  page& p = shared();
  p.w->query.clear();
  p.window->sync();
  QTableView* table = p.table();
  QItemSelectionModel* selection = table->selectionModel();
  int row = 0;
  for (auto _ : state) {
    row = (row + 7919) % 20000;
    selection->setCurrentIndex(table->model()->index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    page::settle();
  }
  const auto* tags = p.tags()->findChild<QListView*>(QStringLiteral("tagListView"));
  state.counters["tag_rows"] = static_cast<double>(tags->model()->rowCount());
}
BENCHMARK(BM_SelectAFile)->Unit(benchmark::kMillisecond)->MinTime(0.3);

// What showing every file costs against showing none, for 2,000 and for 20,000 files: the rows
// the window draws and the model's one index per file, no widget or copy per row. The marginal
// bytes per file are what 18,000 more files add.
double tableBytes(int count) {
  auto w = NewWorkspace(engineCalls{});
  w->scan = scanOf(count);
  ui::MainWindow window(*w);
  window.resize(1440, 920);
  window.show();
  w->query = "x";  // nothing kept: the model holds no rows
  window.sync();
  page::settle();
  const auto before = static_cast<double>(allocatedBytes());
  w->query.clear();  // every file kept
  window.sync();
  page::settle();
  return static_cast<double>(allocatedBytes()) - before;
}

void BM_TableMemory(benchmark::State& state) {
  double small = 0, large = 0;
  for (auto _ : state) {
    small = tableBytes(2000);
    large = tableBytes(20000);
  }
  state.counters["bytes_2k_files"] = small;
  state.counters["bytes_20k_files"] = large;
  state.counters["marginal_bytes_per_file"] = (large - small) / 18000.0;
}
BENCHMARK(BM_TableMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (auto fatal = selvane::ui::loadTheme()) {
    std::fprintf(stderr, "%s\n", qPrintable(*fatal));
    return 1;
  }
  selvane::ui::applyWorkspaceTheme(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
