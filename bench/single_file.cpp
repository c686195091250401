// Single-file editing: the value check the editor runs on every keystroke, against a snapshot of a
// file with many top-level elements, and one whole verified save of a file with a large pixel block.
#include <cstdint>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "dicom_builder.h"
#include "dicomcore/dicomcore.h"
#include "engine.h"
#include "test_files.h"

namespace {

using namespace dicomtest;

// Standard text tags first, then many private elements, so that the looked-up tag is the last field.
std::string wideFile(int privateElements) {
  fileBuilder b;
  for (int i = 0; i < privateElements; ++i) {
    b.text(0x00090000u | (0x1000u + static_cast<std::uint32_t>(i)), "LO", "PRIVATE VALUE");
  }
  b.text(0x00100010, "PN", "DOE^JANE");
  return b.build();
}

void validateLastField(benchmark::State& state) {
  tempFolder dir;
  const auto snapshot =
      dicomcore::OpenSingleFileEdit(dir.write("wide.dcm", wideFile(static_cast<int>(state.range(0)))));
  if (!snapshot) {
    state.SkipWithError(snapshot.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    auto error = dicomcore::ValidateSingleFileValue(*snapshot, "(0010,0010)", "DOE^JOHN");
    benchmark::DoNotOptimize(error);
  }
  state.counters["fields"] = static_cast<double>(snapshot->Fields.size());
}
BENCHMARK(validateLastField)->Arg(100)->Arg(4000);

void saveCopy(benchmark::State& state) {
  tempFolder dir;
  const std::size_t pixels = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string bytes = fileBuilder()
                                .text(0x00100010, "PN", "DOE^JANE")
                                .add(explicitElement(0x7FE00010, "OB", std::string(pixels, 'p')))
                                .build();
  const std::string source = dir.write("a.dcm", bytes);
  const std::string target = dir.file("b.dcm");
  const dicomcore::SingleFileSaveRequest request{
      source, dicomcore::hashBytes(bytes), {{"00100010", "DOE^JOHN"}}, target, false};
  for (auto _ : state) {
    auto outcome = dicomcore::SaveSingleFile(request);
    if (outcome.error) state.SkipWithError(outcome.error->message.c_str());
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(saveCopy)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
