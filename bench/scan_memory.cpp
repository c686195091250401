// Imports of large archives: the scan of a generated CT archive beside DCMTK loading the same files
// and making every element into text, and the memory that stays afterwards, per file: the engine's
// session once the answer tree is dropped, and the workspace's records once the engine is gone.
// Memory is the change of the resident size with the allocator's free pages handed back.
// SELVANE_BENCH_FILES sets the archive sizes (comma-separated, default "2000,20000"). Targets: the
// session and the records at most 8 KB per file each, the scan at most 0.7x DCMTK.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include "ct_corpus.h"
#include "dcmtk_gate.h"
#include "dcmtk_setup.h"
#include "dcmtk_walk.h"
#include "dicomcore/dicomcore.h"
#include "test_files.h"
#include "workspace/import.h"

namespace {

using namespace dicomtest;
using clock_type = std::chrono::steady_clock;

constexpr long filesPerFolder = 100;

std::vector<long> archiveSizes() {
  const char* given = std::getenv("SELVANE_BENCH_FILES");
  std::stringstream list(given ? given : "2000,20000");
  std::vector<long> sizes;
  for (std::string item; std::getline(list, item, ',');) {
    const long n = std::atol(item.c_str());
    if (n > 0) sizes.push_back((n + filesPerFolder - 1) / filesPerFolder * filesPerFolder);
  }
  if (sizes.empty()) sizes.push_back(filesPerFolder);
  return sizes;
}

// The archive of the largest size, a folder per 100 files; a smaller size scans its first folders.
struct archive {
  tempFolder dir;
  std::vector<std::string> folders, files;
  std::int64_t bytes = 0;

  explicit archive(long count) {
    for (long i = 0; i < count; ++i) {
      if (i % filesPerFolder == 0) folders.push_back(dir.mkdir("ct/s" + std::to_string(100000 + i / filesPerFolder)));
      const std::string file = ctFile(i);
      bytes += static_cast<std::int64_t>(file.size());
      files.push_back(
          dir.write(folders.back().substr(dir.path().size() + 1) + "/IM" + std::to_string(1000000 + i), file));
    }
  }
  std::vector<std::string> foldersFor(long n) const { return {folders.begin(), folders.begin() + n / filesPerFolder}; }
};

archive& corpus() {
  static const std::vector<long> sizes = archiveSizes();
  static archive a(*std::max_element(sizes.begin(), sizes.end()));
  return a;
}

std::int64_t residentBytes() {
  ::malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<std::int64_t>(resident) * ::sysconf(_SC_PAGESIZE);
}

double millisecondsSince(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

struct figures {
  double dcmtkMs = 0, scanMs = 0, importMs = 0;  // fastest run
  double gateMs = 0, treeCopyMs = 0;             // the parts of a scan that it cannot leave out
  double sessionPerFile = 0, treePerFile = 0, recordsPerFile = 0, sessionBesideRecords = 0;
};
std::map<long, figures> results;

void keepFastest(double& slot, double ms) {
  if (slot == 0 || ms < slot) slot = ms;
}

void BM_DcmtkLoadAndStringify(benchmark::State& state, long n) {
  dicomcore::prepareDcmtk();
  const auto& files = corpus().files;
  for (auto _ : state) {
    const auto start = clock_type::now();
    std::size_t seen = 0;
    for (long i = 0; i < n; ++i) {
      DcmFileFormat file;
      if (file.loadFile(files[static_cast<std::size_t>(i)].c_str()).bad()) {
        state.SkipWithError("DCMTK could not load a file");
        return;
      }
      seen += dcmtkbench::walk(file.getMetaInfo()) + dcmtkbench::walk(file.getDataset(), DCM_PixelData);
    }
    benchmark::DoNotOptimize(seen);
    keepFastest(results[n].dcmtkMs, millisecondsSince(start));
  }
  state.counters["files"] = static_cast<double>(n);
}

// What every scan must do beside DCMTK's load: read each file whole and let DCMTK's own parser
// accept it (the validity gate).
void BM_ReadAndGate(benchmark::State& state, long n) {
  const auto& files = corpus().files;
  for (auto _ : state) {
    const auto start = clock_type::now();
    for (long i = 0; i < n; ++i) {
      const std::string bytes = readAll(files[static_cast<std::size_t>(i)]);
      if (!dicomcore::validityGate(bytes)) {
        state.SkipWithError("the gate refused a file");
        return;
      }
    }
    keepFastest(results[n].gateMs, millisecondsSince(start));
  }
}

void BM_Scan(benchmark::State& state, long n) {
  const auto folders = corpus().foldersFor(n);
  figures& out = results[n];
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = dicomcore::Engine::New();
    const std::int64_t before = residentBytes();
    state.ResumeTiming();
    const auto start = clock_type::now();
    auto tree = engine->Scan(folders, true);
    const double ms = millisecondsSince(start);
    state.PauseTiming();
    if (!tree || (*tree)["valid"] != n) {
      state.SkipWithError("the scan did not take every file");
      return;
    }
    keepFastest(out.scanMs, ms);
    const std::int64_t withTree = residentBytes();
    {
      // Building the answer costs about what copying it does: one allocation per value.
      const auto copyStart = clock_type::now();
      const dicomcore::Tree copy = *tree;
      keepFastest(out.treeCopyMs, millisecondsSince(copyStart));
    }
    *tree = dicomcore::Tree();
    const std::int64_t session = residentBytes();
    out.sessionPerFile = static_cast<double>(session - before) / static_cast<double>(n);
    out.treePerFile = static_cast<double>(withTree - session) / static_cast<double>(n);
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["session B/file"] = out.sessionPerFile;
  state.counters["answer tree B/file"] = out.treePerFile;
}

void BM_Import(benchmark::State& state, long n) {
  const auto folders = corpus().foldersFor(n);
  figures& out = results[n];
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<dicomcore::Engine> engine = dicomcore::Engine::New();
    const std::int64_t before = residentBytes();
    state.ResumeTiming();
    const auto start = clock_type::now();
    auto answer = selvane::readSourcePaths(selvane::engineCallsOf(engine), folders);
    const double ms = millisecondsSince(start);
    state.PauseTiming();
    if (!answer.scan || answer.scan->Valid != n) {
      state.SkipWithError("the import did not take every file");
      return;
    }
    keepFastest(out.importMs, ms);
    const std::int64_t withEngine = residentBytes();
    engine.reset();  // the workspace's records alone, as after the next scan replaced the session
    const std::int64_t records = residentBytes();
    out.recordsPerFile = static_cast<double>(records - before) / static_cast<double>(n);
    out.sessionBesideRecords = static_cast<double>(withEngine - records) / static_cast<double>(n);
    benchmark::DoNotOptimize(answer);
    state.ResumeTiming();
  }
  state.counters["records B/file"] = out.recordsPerFile;
  state.counters["session B/file"] = out.sessionBesideRecords;
}

void printSummary() {
  const archive& a = corpus();
  const auto shape = dicomcore::InspectFile(a.files.front());
  std::size_t topLevel = 0;
  if (shape) {
    for (const auto& row : shape->Rows) topLevel += row.Depth == 0 ? 1 : 0;
  }
  std::printf("\nfile shape: %.1f KB, %zu top-level elements, %zu rows in all (items included)\n",
              static_cast<double>(a.bytes) / static_cast<double>(a.files.size()) / 1024.0, topLevel,
              shape ? shape->Rows.size() : 0);
  std::printf("%8s %10s %9s %7s %9s %9s %11s %11s %11s %11s\n", "files", "DCMTK ms", "scan ms", "ratio", "gate ms",
              "tree ms", "floor ratio", "import ms", "session B/f", "records B/f");
  for (const auto& [n, f] : results) {
    const auto ratio = [&](double ms) { return f.dcmtkMs > 0 ? ms / f.dcmtkMs : 0.0; };
    std::printf("%8ld %10.0f %9.0f %7.2f %9.0f %9.0f %11.2f %11.0f %11.0f %11.0f\n", n, f.dcmtkMs, f.scanMs,
                ratio(f.scanMs), f.gateMs, f.treeCopyMs, ratio(f.gateMs + f.treeCopyMs), f.importMs, f.sessionPerFile,
                f.recordsPerFile);
  }
  std::printf("answer tree while held: %.0f B/file (released once handed over)\n",
              results.empty() ? 0.0 : results.rbegin()->second.treePerFile);
  std::printf(
      "targets: ratio <= 0.70, session <= 8192 B/file, records <= 8192 B/file\n"
      "floor: read + gate + building the answer tree, which every scan must do\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (const long n : archiveSizes()) {
    const std::string size = std::to_string(n);
    for (auto* b :
         {benchmark::RegisterBenchmark(("BM_DcmtkLoadAndStringify/" + size).c_str(), BM_DcmtkLoadAndStringify, n),
          benchmark::RegisterBenchmark(("BM_ReadAndGate/" + size).c_str(), BM_ReadAndGate, n),
          benchmark::RegisterBenchmark(("BM_Scan/" + size).c_str(), BM_Scan, n),
          benchmark::RegisterBenchmark(("BM_Import/" + size).c_str(), BM_Import, n)}) {
      b->Unit(benchmark::kMillisecond)->Iterations(3);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  dicomcore::prepareDcmtk();  // DCMTK's dictionary is no part of any session
  corpus();                   // written before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printSummary();
  return 0;
}
