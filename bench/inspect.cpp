// Tag inspection of a file with many elements beside DCMTK's own load and walk of the same file;
// both run at 10,000 and 100,000 elements so that the ratio and the growth can be read off.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include "dcmtk_setup.h"
#include "dcmtk_walk.h"
#include "dicom_builder.h"
#include "dicomcore/dicomcore.h"

namespace {

using namespace dicomtest;

// A file with `count` elements in all, the meta group included: texts, numbers and, every
// thousandth element, a sequence of two items.
std::string fileWith(std::int64_t count) {
  fileBuilder file;
  const auto body = static_cast<std::uint32_t>(count - 5);
  std::string elements;
  std::uint32_t made = 0;
  for (std::uint32_t i = 0; made < body; ++i) {
    const std::uint32_t tag = 0x00091000u + (i % 0xF000u) + (i / 0xF000u) * 0x20000u;
    if (i % 1000 == 999 && body - made >= 3) {
      elements += sequence(
          tag, {item(explicitElement(0x00100020, "LO", "ID01")), item(explicitElement(0x00100020, "LO", "ID02"))});
      made += 3;
      continue;
    }
    switch (i % 4) {
      case 0: elements += explicitElement(tag, "LO", padded("VALUE" + std::to_string(i))); break;
      case 1: elements += explicitElement(tag, "US", le16(static_cast<std::uint16_t>(i))); break;
      case 2: elements += explicitElement(tag, "FD", std::string(8, '\x3F')); break;
      default: elements += explicitElement(tag, "SH", padded("S" + std::to_string(i % 100))); break;
    }
    ++made;
  }
  return file.add(elements).build();
}

const std::string& pathFor(std::int64_t count) {
  static std::map<std::int64_t, std::string> paths;
  auto& path = paths[count];
  if (path.empty()) {
    path = "/tmp/selvane-bench-inspect-" + std::to_string(count) + ".dcm";
    const std::string bytes = fileWith(count);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return path;
}

void BM_InspectFile(benchmark::State& state) {
  const std::string& path = pathFor(state.range(0));
  for (auto _ : state) {
    auto preview = dicomcore::InspectFile(path);
    if (!preview) state.SkipWithError(preview.error().message.c_str());
    benchmark::DoNotOptimize(preview);
  }
  state.SetComplexityN(state.range(0));
}

void BM_DcmtkLoadAndWalk(benchmark::State& state) {
  dicomcore::prepareDcmtk();
  const std::string& path = pathFor(state.range(0));
  for (auto _ : state) {
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) state.SkipWithError("DCMTK could not load the file");
    benchmark::DoNotOptimize(dcmtkbench::walk(file.getMetaInfo()) + dcmtkbench::walk(file.getDataset()));
  }
  state.SetComplexityN(state.range(0));
}

// With --benchmark_repetitions, the fastest run is also shown: on a shared machine it is the
// steadiest figure to take the ratio from.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

BENCHMARK(BM_InspectFile)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_DcmtkLoadAndWalk)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN)
    ->ComputeStatistics("min", fastest);

}  // namespace

BENCHMARK_MAIN();
