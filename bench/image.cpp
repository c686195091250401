// First-frame rendering of 16-bit monochrome frames (512×512 and 4096×4096), beside DCMTK's own
// DicomImage rendering of the same file to 8 bits with the same window.
#include "image.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include "document.h"
#include "image_fixtures.h"

namespace {

using namespace dicomtest;

// 12 stored bits of pseudo-random values, CT-like rescale and a soft-tissue window.
struct frame {
  attributes attrs;
  dicomcore::document doc;
  std::string path;

  explicit frame(std::uint16_t side) {
    attrs = imageAttributes("MONOCHROME2", side, side, 1, 16, 12, 11, 0);
    std::vector<std::uint16_t> pixels(std::size_t{side} * side);
    std::uint32_t seed = 7;
    for (auto& p : pixels) {
      seed = seed * 1664525u + 1013904223u;
      p = static_cast<std::uint16_t>(seed >> 20);
    }
    attrs[0x7FE00010] = words(pixels);
    attrs[0x00281052] = ds("-1024");
    attrs[0x00281053] = ds("1");
    attrs[0x00281050] = ds("40");
    attrs[0x00281051] = ds("400");
    doc = makeDocument(attrs);
    char name[] = "/tmp/selvane-bench-image-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) std::abort();
    const std::string bytes = makeFile(attrs);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    path = name;
  }
  ~frame() { std::remove(path.c_str()); }
};

frame& frameOf(std::uint16_t side) {
  static std::map<std::uint16_t, std::unique_ptr<frame>> frames;
  auto& f = frames[side];
  if (!f) f = std::make_unique<frame>(side);
  return *f;
}

void setPixels(benchmark::State& state, std::uint16_t side) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * side * side);
}

// Runs render(frame) per iteration; a failure ends the benchmark with its message.
template <class F>
void renderEach(benchmark::State& state, F render) {
  const auto side = static_cast<std::uint16_t>(state.range(0));
  const frame& f = frameOf(side);
  for (auto _ : state) {
    auto raster = render(f);
    if (!raster) {
      state.SkipWithError(raster.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(raster);
  }
  setPixels(state, side);
}

void BM_RenderMonochrome(benchmark::State& state) {
  renderEach(state, [](const frame& f) { return dicomcore::renderMonochrome(f.doc); });
}

// DCMTK from the loaded data set: pixel conversion, modality rescale and the same VOI window.
// DicomImage insists on a dictionary that DCMTK loaded itself, and the engine's set-up replaces it,
// so these run first, before anything calls the engine's reader.
void BM_DcmtkDicomImage(benchmark::State& state) {
  const auto side = static_cast<std::uint16_t>(state.range(0));
  const frame& f = frameOf(side);
  DcmFileFormat file;
  if (file.loadFile(f.path.c_str()).bad()) {
    state.SkipWithError("DCMTK could not load the file");
    return;
  }
  for (auto _ : state) {
    DicomImage image(file.getDataset(), EXS_LittleEndianExplicit);
    image.setWindow(40, 400);
    const void* out = image.getOutputData(8);
    if (!out) {
      state.SkipWithError(DicomImage::getString(image.getStatus()));
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  setPixels(state, side);
}

// The whole operation: read, check and render the file.
void BM_PreviewImageFile(benchmark::State& state) {
  renderEach(state, [](const frame& f) { return dicomcore::PreviewImageFile(f.path); });
}

BENCHMARK(BM_DcmtkDicomImage)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMonochrome)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewImageFile)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
