// Decoding a 2048 x 2048 12-bit lossless codestream through dcm_jpeg2000_decode, beside a plain
// OpenJPEG decode of the same codestream without our checks (same decoder settings). The two
// times should differ by at most 5 %: the pre-check and the sample writer must stay cheap.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "j2kbridge.h"
#include "j2kbridge_internal.h"

namespace {

// Used for both image dimensions; BridgeDecode's output buffer is side * side * 2 bytes (8 MiB),
// two bytes per sample.
constexpr std::uint32_t side = 2048;

// A growable in-memory target for the encoder's stream. After a skip or seek, position may lie
// past the end of bytes; the next write resizes to cover it, zero-filling any gap.
struct Sink {
  std::vector<std::uint8_t> bytes;
  std::size_t position = 0;
};

// Always reports all n bytes written, so OpenJPEG never sees a short write.
OPJ_SIZE_T sinkWrite(void* source, OPJ_SIZE_T n, void* user) {
  auto* s = static_cast<Sink*>(user);
  if (s->bytes.size() < s->position + n) s->bytes.resize(s->position + n);
  std::memcpy(s->bytes.data() + s->position, source, n);
  s->position += n;
  return n;
}
// Only moves position and never grows the buffer; the next sinkWrite fills up to it.
OPJ_OFF_T sinkSkip(OPJ_OFF_T n, void* user) {
  static_cast<Sink*>(user)->position += static_cast<std::size_t>(n);
  return n;
}
OPJ_BOOL sinkSeek(OPJ_OFF_T n, void* user) {
  static_cast<Sink*>(user)->position = static_cast<std::size_t>(n);
  return OPJ_TRUE;
}

void quiet(const char*, void*) {}

// A CT-like 12-bit image (smooth structure plus a little noise), encoded losslessly.
std::vector<std::uint8_t> encode() {
  opj_image_cmptparm_t component{};
  component.dx = component.dy = 1;
  component.w = component.h = side;
  component.prec = 12;
  opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
  image->x1 = image->y1 = side;
  // Linear congruential noise; noise >> 28 keeps the top four bits, so each sample gets 0 to 15
  // added.
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      noise = noise * 1103515245u + 12345u;
      const std::int64_t dx = std::int64_t{x} - 1024, dy = std::int64_t{y} - 1024;
      // Inside a disc of radius 900 around (1024, 1024) the value is 1800 plus (7x + 3y) % 300,
      // outside it 200. At the centre: 10240 % 300 = 40, giving 1840. With noise the maximum is
      // 2114, well within 12 bits.
      const std::int64_t body = (dx * dx + dy * dy) < 900 * 900 ? 1800 + (x * 7 + y * 3) % 300 : 200;
      image->comps[0].data[std::size_t{y} * side + x] = static_cast<OPJ_INT32>(body + (noise >> 28));
    }
  }
  opj_cparameters_t parameters;
  // No rate or quality is set, so OpenJPEG's defaults give reversible, lossless coding.
  opj_set_default_encoder_parameters(&parameters);
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_set_error_handler(codec, quiet, nullptr);
  opj_setup_encoder(codec, &parameters, image);
  Sink sink;
  opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_FALSE);
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, sinkWrite);
  opj_stream_set_skip_function(stream, sinkSkip);
  opj_stream_set_seek_function(stream, sinkSeek);
  // The stages short-circuit, and cleanup runs before the throw whichever stage failed.
  const bool ok =
      opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) throw std::runtime_error("encoding the benchmark image failed");
  return sink.bytes;
}

const std::vector<std::uint8_t>& codestream() {
  // Encoded once, on first use, so no benchmark times the encode.
  static const std::vector<std::uint8_t> bytes = encode();
  return bytes;
}

void BridgeDecode(benchmark::State& state) {
  const auto& cs = codestream();
  // Allocated outside the loop so the allocation is not timed.
  std::vector<std::uint8_t> out(std::size_t{side} * side * 2);
  for (auto _ : state) {
    // Any nonzero result counts as failure, and the loop stops at the first one.
    if (dcm_jpeg2000_decode(cs.data(), cs.size(), out.data(), out.size(), side, side, 16, 12, 11, 0) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    // Keeps the decoded samples from being treated as unused.
    benchmark::DoNotOptimize(out.data());
  }
}

// OpenJPEG alone, set up as the bridge sets it up, without the pre-check, the range check or
// the sample writer.
void PlainOpenJpegDecode(benchmark::State& state) {
  const auto& cs = codestream();
  // Codec and stream setup and teardown are timed with each decode.
  for (auto _ : state) {
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_setup_decoder(codec, &parameters);
    opj_decoder_set_strict_mode(codec, OPJ_TRUE);
    // Zero threads keeps OpenJPEG's decode single-threaded.
    opj_codec_set_threads(codec, 0);
    opj_stream_t* stream = opj_stream_create(65536, OPJ_TRUE);
    dcm_memory_stream memory{cs.data(), cs.size(), 0};
    opj_stream_set_user_data(stream, &memory, nullptr);
    opj_stream_set_user_data_length(stream, cs.size());
    opj_stream_set_read_function(stream, dcm_read);
    opj_stream_set_skip_function(stream, dcm_skip);
    opj_stream_set_seek_function(stream, dcm_seek);
    opj_image_t* image = nullptr;
    const bool ok =
        opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    benchmark::DoNotOptimize(image);
    opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    // Checked after cleanup, so each iteration frees its codec, stream and image even when
    // decoding failed.
    if (!ok) {
      state.SkipWithError("decode failed");
      break;
    }
  }
}

void PreCheckOnly(benchmark::State& state) {
  const auto& cs = codestream();
  for (auto _ : state) {
    // The codestream walk runs only when the SIZ check passes; nothing is decoded.
    benchmark::DoNotOptimize(dcm_valid_siz(cs.data(), cs.size(), side, side, 12, 0) &&
                             dcm_valid_codestream(cs.data(), cs.size()));
  }
}

}  // namespace

// Each decode takes milliseconds, so the two-second minimum gives enough iterations to compare the
// two within 5 %.
BENCHMARK(BridgeDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(PlainOpenJpegDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(PreCheckOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
