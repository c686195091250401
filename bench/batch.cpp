// Batch preview and execute of generated 512x512 16-bit files with two rules (a new patient name and
// a new study UID), beside their yardsticks in the same run: reading the sources once, and a plain
// copy of the same bytes with one fsync per file. Targets: preview within 1.5x the read, execute
// within 2x the copy. SELVANE_BENCH_FILES sets the number of files (default 1000).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "batch_files.h"
#include "files.h"

namespace {

using namespace dicomtest;

struct corpus {
  tempFolder dir;
  std::vector<std::string> paths;
  std::unique_ptr<dicomcore::Engine> engine = dicomcore::Engine::New();
  dicomcore::JobRequest request;
  int runs = 0;

  corpus() {
    const char* count = std::getenv("SELVANE_BENCH_FILES");
    const int n = count ? std::atoi(count) : 1000;
    sampleSpec sample;
    sample.rows = sample.columns = 512;
    for (int i = 0; i < n; ++i) {
      sample.patient = "PATIENT^" + std::to_string(i);
      sample.study = "1.2.826.0.1.3680043.10." + std::to_string(i % 10);
      sample.fill = static_cast<char>('a' + i % 26);
      paths.push_back(dir.write("src/s" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".dcm", sampleDicom(sample)));
    }
    auto scanned = engine->Scan({dir.file("src")}, true);
    if (!scanned) std::abort();
    request.ScanID = (*scanned)["scanId"].get<std::string>();
    request.Sources = {dir.file("src")};
    request.Rules = {editRule("set", "00100010", "ANON", "name"), editRule("generate_uid", "0020000D", {}, "uid")};
    request.PreserveStructure = true;
    request.ConflictStrategy = "error";
  }
  // Every run writes into a new folder so that no output exists yet.
  void freshOutput() {
    if (!request.OutputDir.empty()) std::filesystem::remove_all(request.OutputDir);
    request.OutputDir = dir.file("out" + std::to_string(++runs));
  }
};

corpus& data() {
  static corpus c;
  return c;
}

// One open, one sized buffer, read to the end: the cheapest honest read of a source.
std::string readFile(const std::string& path) {
  std::string out(std::filesystem::file_size(path), '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::size_t got = 0;
  while (fd >= 0 && got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  out.resize(got);
  return out;
}

void filesPerSecond(benchmark::State& state) {
  state.counters["files/s"] = benchmark::Counter(static_cast<double>(data().paths.size()) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}

void BM_ReadSources(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t total = 0;
    for (const auto& p : data().paths) total += readFile(p).size();
    benchmark::DoNotOptimize(total);
  }
  filesPerSecond(state);
}

void BM_Preview(benchmark::State& state) {
  auto& c = data();
  c.freshOutput();
  for (auto _ : state) {
    if (!c.engine->Preview(c.request)) state.SkipWithError("preview failed");
  }
  filesPerSecond(state);
}

void BM_PlainCopyWithFsync(benchmark::State& state) {
  auto& c = data();
  for (auto _ : state) {
    state.PauseTiming();
    c.freshOutput();
    state.ResumeTiming();
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      const std::string bytes = readFile(c.paths[i]);
      const std::string folder = c.request.OutputDir + "/s" + std::to_string(i / 100);
      std::filesystem::create_directories(folder);
      const int fd = ::open((folder + "/f" + std::to_string(i) + ".dcm").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd < 0 || dicomcore::writeAll(fd, bytes, "") != 0 || ::fsync(fd) != 0) state.SkipWithError("copy failed");
      if (fd >= 0) ::close(fd);
    }
  }
  filesPerSecond(state);
}

void BM_Execute(benchmark::State& state) {
  auto& c = data();
  for (auto _ : state) {
    state.PauseTiming();
    c.freshOutput();
    if (!c.engine->Preview(c.request)) state.SkipWithError("preview failed");
    state.ResumeTiming();
    auto done = c.engine->Execute(c.request);
    if (!done || (*done)["failed"] != 0) state.SkipWithError("execute failed");
  }
  filesPerSecond(state);
}

BENCHMARK(BM_ReadSources)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCopyWithFsync)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Execute)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
