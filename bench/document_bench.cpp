// Reading speed and peak memory of readDocument (walk, preflight and gate) beside DCMTK's own
// loadFile of the same file: a 512x512 16-bit single frame and a 300 MB multi-frame file.
// Counters: MB/s (bytes_per_second) and peak = the peak resident growth over the file size.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dcmtk_setup.h"
#include "dicom_builder.h"
#include "document.h"

namespace {

using namespace dicomtest;

// Writes a file of 16-bit frames to the temp directory and answers its path; an existing file of
// that name is reused as is, so the data is written at most once per name.
std::string makeFile(const char* name, std::uint16_t rows, std::uint16_t cols, std::uint32_t frames) {
  auto path = (std::filesystem::temp_directory_path() / name).string();
  if (std::filesystem::exists(path)) return path;
  // Two bytes per pixel: 512 x 512 x 2 x 600 = 314,572,800 bytes for the multi-frame file, still
  // within the 32-bit pixel data length cast below.
  const std::uint64_t pixelBytes = std::uint64_t{rows} * cols * 2 * frames;
  const std::string head = fileBuilder()
                               .text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7")
                               .text(0x00100010, "PN", "BENCH^FILE")
                               .us(0x00280002, 1)
                               .text(0x00280004, "CS", "MONOCHROME2")
                               .text(0x00280008, "IS", std::to_string(frames))
                               .us(0x00280010, rows)
                               .us(0x00280011, cols)
                               .us(0x00280100, 16)
                               .us(0x00280101, 16)
                               .us(0x00280102, 15)
                               .us(0x00280103, 0)
                               .add(explicitElement(0x7FE00010, "OW", "", static_cast<std::uint32_t>(pixelBytes)))
                               .build();
  std::ofstream out(path, std::ios::binary);
  out << head;
  std::string frame(std::size_t{rows} * cols * 2, '\0');
  // Every frame gets the same repeating byte pattern rather than zeros.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>(i * 31);
  for (std::uint32_t f = 0; f < frames; ++f) out << frame;
  return path;
}

// Answers the kB figure after a /proc/self/status line starting with field, or 0 when the file or
// field is absent; strtol skips the spaces and stops before the unit.
long residentKiB(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  long kib = 0;
  char line[256];
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    if (std::string(line).rfind(field, 0) == 0) kib = std::strtol(line + std::string(field).size(), nullptr, 10);
  }
  if (f != nullptr) std::fclose(f);
  return kib;
}

// Resets the peak resident size, so each iteration's own peak can be read back.
void resetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

template <class Load>
void measure(benchmark::State& state, const std::string& path, Load load) {
  dicomcore::prepareDcmtk();
  const auto size = std::filesystem::file_size(path);
  double peak = 0;
  for (auto _ : state) {
    // Each iteration measures its own peak: reset it, note the resident size, run load, then read
    // the high-water mark.
    resetPeak();
    const long before = residentKiB("VmRSS:");
    load(path);
    // The growth is a multiple of the file size, e.g. 100,000 KiB before and a 420,000 KiB peak on
    // the 314,572,800-byte file give about 1.04; the largest over all iterations is kept.
    peak = std::max(peak, static_cast<double>(residentKiB("VmHWM:") - before) * 1024.0 / static_cast<double>(size));
  }
  // Throughput counts the whole file once per iteration, which the library reports as MB/s.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["peak"] = peak;
}

void readDocumentOf(const std::string& path) {
  auto r = dicomcore::readDocument(path);
  // A failed read throws with the reader's message instead of being timed as a success.
  if (!r.doc) throw std::runtime_error(r.doc.error().message);
  benchmark::DoNotOptimize(r.doc->elements.size());
}

// DCMTK's default leaves values over 4 KiB on disk; "all values" loads them as a full read would.
void dcmtkLoad(const std::string& path, Uint32 maxReadLength) {
  DcmFileFormat file;
  // EXS_Unknown lets DCMTK detect the transfer syntax and EGL_noChange leaves group lengths as
  // read; values longer than maxReadLength stay unloaded.
  if (file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, maxReadLength).bad()) throw std::runtime_error("loadFile");
  benchmark::DoNotOptimize(file.getDataset());
}

const std::string& single() {
  // Made on first use and kept for the process, so the three single-frame benchmarks share one
  // file.
  static const std::string p = makeFile("selvane-bench-single.dcm", 512, 512, 1);
  return p;
}
const std::string& multi() {
  static const std::string p = makeFile("selvane-bench-multi.dcm", 512, 512, 600);
  return p;
}

void BM_readDocument_single(benchmark::State& s) { measure(s, single(), readDocumentOf); }
void BM_dcmtkLoadFile_single(benchmark::State& s) {
  // DCM_MaxReadLength is DCMTK's default threshold, so this times loadFile as DCMTK normally runs
  // it.
  measure(s, single(), [](const std::string& p) { dcmtkLoad(p, DCM_MaxReadLength); });
}
void BM_dcmtkLoadFileAllValues_single(benchmark::State& s) {
  measure(s, single(), [](const std::string& p) { dcmtkLoad(p, 0xFFFFFFFFu); });
}
void BM_readDocument_multi(benchmark::State& s) { measure(s, multi(), readDocumentOf); }
void BM_dcmtkLoadFile_multi(benchmark::State& s) {
  measure(s, multi(), [](const std::string& p) { dcmtkLoad(p, DCM_MaxReadLength); });
}
void BM_dcmtkLoadFileAllValues_multi(benchmark::State& s) {
  measure(s, multi(), [](const std::string& p) { dcmtkLoad(p, 0xFFFFFFFFu); });
}

BENCHMARK(BM_readDocument_single)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dcmtkLoadFile_single)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dcmtkLoadFileAllValues_single)->Unit(benchmark::kMillisecond);
// The 300 MB file runs a fixed five iterations to bound the run time.
BENCHMARK(BM_readDocument_multi)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_dcmtkLoadFile_multi)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_dcmtkLoadFileAllValues_multi)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
