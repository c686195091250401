// First-frame preview of 512 x 512 12-bit JPEG-LS, JPEG lossless and RLE files, each beside DCMTK's
// own decompression of the same file. Ours should be no slower than DCMTK's. DCMTK's JPEG-LS time
// comes from a separate process (dcmtk_jpegls_timer) and is reported as manual time.
#include "compressed.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmjpeg/djdecode.h>

#include "dcmtk_frame.h"
#include "document.h"

namespace {

// Uses the SELVANE_TEST_DATA environment variable when set, else the built-in SELVANE_TESTDATA
// root; e.g. root /d and name rle_bench512.dcm give /d/compressed/rle_bench512.dcm.
std::string fixture(const std::string& name) {
  const char* root = std::getenv("SELVANE_TEST_DATA");
  return std::string(root ? root : SELVANE_TESTDATA) + "/compressed/" + name;
}

void ours(benchmark::State& state, const char* name) {
  // The file is read once, outside the loop, so each iteration times only decoding the
  // already-read document into its preview.
  const auto read = dicomcore::readDocument(fixture(name));
  if (!read.doc) {
    state.SkipWithError("fixture missing: build the compressed_testdata target");
    return;
  }
  for (auto _ : state) {
    auto decoded = dicomcore::decodedPreviewDocument(*read.doc);
    if (!decoded) {
      state.SkipWithError(decoded.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(decoded);
  }
}

void theirs(benchmark::State& state, const char* name) {
  // The static initializer runs once per process, registering DCMTK's RLE and JPEG decoders, which
  // DCMTK needs before it can decompress these files.
  static const bool registered = [] {
    DcmRLEDecoderRegistration::registerCodecs();
    DJDecoderRegistration::registerCodecs(EDC_guessLossyOnly);
    return true;
  }();
  (void)registered;
  // Loading happens outside the loop, so only decode() is timed.
  dcmtkbench::firstFrame frame(fixture(name));
  if (!frame.ok()) {
    state.SkipWithError("fixture missing");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(frame.decode());
}

void dcmtkJpegLS(benchmark::State& state) {
  // The timer runs as a child process and its first output is read as a nanosecond count; a failed
  // start, unreadable output, non-zero exit or non-positive count skips the benchmark.
  const std::string command = std::string(DCMTK_JPEGLS_TIMER) + " '" + fixture("jls_bench512.dcm") + "' 200";
  FILE* pipe = ::popen(command.c_str(), "r");
  long long ns = 0;
  if (pipe == nullptr || std::fscanf(pipe, "%lld", &ns) != 1 || ::pclose(pipe) != 0 || ns <= 0) {
    state.SkipWithError("dcmtk_jpegls_timer failed");
    return;
  }
  // Each iteration reports the same externally measured time, so the manual-time result is exactly
  // that figure.
  for (auto _ : state) state.SetIterationTime(static_cast<double>(ns) * 1e-9);
}

}  // namespace

BENCHMARK_CAPTURE(ours, jpegls_512, "jls_bench512.dcm")->Unit(benchmark::kMicrosecond);
BENCHMARK(dcmtkJpegLS)->Name("dcmtk/jpegls_512")->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, jpeg_lossless_512, "jpeg_sv1_bench512.dcm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(theirs, jpeg_lossless_512, "jpeg_sv1_bench512.dcm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, rle_512, "rle_bench512.dcm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(theirs, rle_512, "rle_bench512.dcm")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
