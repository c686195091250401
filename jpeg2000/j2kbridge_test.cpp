// The decoder entry point: argument checks, the memory stream, round trips on codestreams made by
// opj_compress, the failure results and the untouched buffer, threads and the exported symbols.
#include "j2kbridge.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "j2kbridge_internal.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixtures come from the directory named by the environment variable, or ./testdata when it is
// unset, always under a j2k subdirectory.
std::string dataPath(const std::string& name) {
  const char* root = std::getenv("SELVANE_TEST_DATA");
  return std::string(root ? root : "testdata") + "/j2k/" + name;
}

// Reads a whole fixture; a missing file throws, so the test errors instead of decoding an empty
// buffer.
Bytes readFile(const std::string& name) {
  std::ifstream in(dataPath(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Source samples: a PGM of 8-bit samples, or big-endian 16-bit words, signed when asked.
std::vector<std::int32_t> readSource(const std::string& name, bool isSigned) {
  const Bytes b = readFile(name);
  std::vector<std::int32_t> s;
  if (name.ends_with(".pgm")) {
    // The PGM header is taken to be exactly this 13-byte text, so only 64 × 48 8-bit PGMs read
    // correctly; every byte after it is one sample.
    const std::size_t header = std::string("P5\n64 48\n255\n").size();
    for (std::size_t i = header; i < b.size(); ++i) s.push_back(b[i]);
    return s;
  }
  // Raw files are big-endian pairs; a signed source reinterprets each word as int16, so 0xF800
  // becomes −2048. An odd trailing byte is ignored.
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    const auto w = static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
    s.push_back(isSigned ? static_cast<std::int16_t>(w) : w);
  }
  return s;
}

struct Structure {
  std::uint32_t rows, columns, bitsAllocated, bitsStored, highBit, pixelRepresentation;
  // Output size for the structure: 48 × 64 × 2 = 6144 bytes for u12.
  std::size_t bytes() const { return std::size_t{rows} * columns * (bitsAllocated / 8); }
};

// Goes through the seam variant so tests can pass a seam; with none it does what the public entry
// point does.
std::int32_t decode(const Bytes& cs, Bytes& out, const Structure& s, dcm_sample_seam seam = nullptr,
                    void* context = nullptr) {
  return dcm_decode_with_seam(cs.data(), cs.size(), out.data(), out.size(), s.rows, s.columns, s.bitsAllocated,
                              s.bitsStored, s.highBit, s.pixelRepresentation, seam, context);
}

// DICOM native layout of samples: stored bits at High Bit, little-endian words.
Bytes nativeLayout(const std::vector<std::int32_t>& samples, const Structure& s) {
  Bytes out;
  for (auto v : samples) {
    // Built here independently of write_samples: −1 with 12 stored bits and high bit 11 gives
    // 0x0FFF, pushed as FF 0F; with 8 bits allocated only the low byte is pushed.
    const std::uint32_t w = (static_cast<std::uint32_t>(v) & ((1u << s.bitsStored) - 1))
                            << (s.highBit + 1 - s.bitsStored);
    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
    if (s.bitsAllocated == 16) out.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  return out;
}

// What OpenJPEG alone makes of a codestream file, without our checks.
std::vector<std::int32_t> plainOpenJpegDecode(const std::string& name) {
  // Default parameters, no strict mode and a file stream, with none of the bridge's checks; an
  // empty vector means OpenJPEG failed. Serves as the reference for lossy fixtures.
  opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_setup_decoder(codec, &parameters);
  opj_stream_t* stream = opj_stream_create_default_file_stream(dataPath(name).c_str(), OPJ_TRUE);
  opj_image_t* image = nullptr;
  std::vector<std::int32_t> samples;
  if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream)) {
    samples.assign(image->comps[0].data, image->comps[0].data + image->comps[0].w * image->comps[0].h);
  }
  opj_image_destroy(image);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  return samples;
}

// Declared structure of u12.j2k: 48 rows, 64 columns, 16 bits allocated, 12 stored, high bit 11,
// unsigned.
const Structure u12{48, 64, 16, 12, 11, 0};

// ---------------------------------------------------------------------------------------------
// Arguments

struct ArgumentCase {
  const char* name;
  // Edits the valid u12 structure and the two lengths; where a case enlarges the image it also
  // resizes the output so only the limit under test fails.
  std::function<void(Structure&, std::size_t& codestreamLength, std::size_t& outputLength)> mutate;
  std::int32_t expected;
};

TEST(Arguments, RefusedBeforeTheCodestreamIsRead) {
  const Bytes cs = readFile("u12.j2k");
  // Each case breaks one rule of the valid call, so its result pins that rule; high bit 15 with 12
  // stored bits is accepted because the stored bits then sit at the top of the word.
  const ArgumentCase cases[] = {
      {"valid", [](Structure&, std::size_t&, std::size_t&) {}, DCM_J2K_DECODED},
      {"codestream length 0", [](Structure&, std::size_t& n, std::size_t&) { n = 0; }, DCM_J2K_BAD_ARGUMENTS},
      {"codestream length 134,217,729", [](Structure&, std::size_t& n, std::size_t&) { n = 134217729; },
       DCM_J2K_BAD_ARGUMENTS},
      {"rows 0", [](Structure& s, std::size_t&, std::size_t&) { s.rows = 0; }, DCM_J2K_BAD_ARGUMENTS},
      {"columns 0", [](Structure& s, std::size_t&, std::size_t&) { s.columns = 0; }, DCM_J2K_BAD_ARGUMENTS},
      {"columns 8,193", [](Structure& s, std::size_t&, std::size_t& o) { s.columns = 8193, o = s.bytes(); },
       DCM_J2K_BAD_ARGUMENTS},
      {"rows 8,193", [](Structure& s, std::size_t&, std::size_t& o) { s.rows = 8193, o = s.bytes(); },
       DCM_J2K_BAD_ARGUMENTS},
      {"16,777,217 pixels and more",
       [](Structure& s, std::size_t&, std::size_t& o) { s.rows = 8192, s.columns = 2049, o = s.bytes(); },
       DCM_J2K_BAD_ARGUMENTS},
      {"high bit = bits allocated", [](Structure& s, std::size_t&, std::size_t&) { s.highBit = 16; },
       DCM_J2K_BAD_ARGUMENTS},
      {"bits allocated 12", [](Structure& s, std::size_t&, std::size_t&) { s.bitsAllocated = 12; },
       DCM_J2K_BAD_ARGUMENTS},
      {"bits allocated 32", [](Structure& s, std::size_t&, std::size_t& o) { s.bitsAllocated = 32, o = s.bytes(); },
       DCM_J2K_BAD_ARGUMENTS},
      {"bits stored 0", [](Structure& s, std::size_t&, std::size_t&) { s.bitsStored = 0; }, DCM_J2K_BAD_ARGUMENTS},
      {"bits stored 17", [](Structure& s, std::size_t&, std::size_t&) { s.bitsStored = 17; }, DCM_J2K_BAD_ARGUMENTS},
      {"bits stored 12, high bit 10", [](Structure& s, std::size_t&, std::size_t&) { s.highBit = 10; },
       DCM_J2K_BAD_ARGUMENTS},
      {"bits stored 12, high bit 15", [](Structure& s, std::size_t&, std::size_t&) { s.highBit = 15; },
       DCM_J2K_DECODED},
      {"pixel representation 2", [](Structure& s, std::size_t&, std::size_t&) { s.pixelRepresentation = 2; },
       DCM_J2K_BAD_ARGUMENTS},
      {"output one byte short", [](Structure&, std::size_t&, std::size_t& o) { --o; }, DCM_J2K_BAD_ARGUMENTS},
      {"output one byte long", [](Structure&, std::size_t&, std::size_t& o) { ++o; }, DCM_J2K_BAD_ARGUMENTS},
      {"output sized for 8 bits", [](Structure&, std::size_t&, std::size_t& o) { o /= 2; }, DCM_J2K_BAD_ARGUMENTS},
  };
  for (const auto& c : cases) {
    Structure s = u12;
    std::size_t length = cs.size();
    std::size_t outputLength = s.bytes();
    c.mutate(s, length, outputLength);
    // The buffer is at least as large as both the passed length and the structure's size and
    // filled with 0xAB, so any write on a refusal shows up.
    Bytes out(std::max(outputLength, s.bytes()), 0xAB);
    // Lengths beyond the real buffers are only ever passed where the arguments are refused.
    const auto r = dcm_jpeg2000_decode(cs.data(), length, out.data(), outputLength, s.rows, s.columns, s.bitsAllocated,
                                       s.bitsStored, s.highBit, s.pixelRepresentation);
    EXPECT_EQ(r, c.expected) << c.name;
    // A refused call must leave every byte at 0xAB.
    if (r != DCM_J2K_DECODED) {
      EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<long>(out.size())) << c.name;
    }
  }
  Bytes out(u12.bytes());
  // Null codestream and null output are refused even with otherwise valid sizes.
  EXPECT_EQ(dcm_jpeg2000_decode(nullptr, cs.size(), out.data(), out.size(), 48, 64, 16, 12, 11, 0),
            DCM_J2K_BAD_ARGUMENTS);
  EXPECT_EQ(dcm_jpeg2000_decode(cs.data(), cs.size(), nullptr, out.size(), 48, 64, 16, 12, 11, 0),
            DCM_J2K_BAD_ARGUMENTS);
}

TEST(Arguments, LargestCodestreamLengthReachesThePreCheck) {
  // Anonymous pages read as zeros without being touched, so 128 MiB cost nothing.
  const std::size_t length = 134217728;
  void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto* big = static_cast<std::uint8_t*>(map);
  const Bytes cs = readFile("u12.j2k");
  // Only the start of the mapping is written; the 134,217,728-byte length is exactly the accepted
  // maximum, so valid_arguments lets it through.
  std::copy(cs.begin(), cs.end(), big);
  Bytes out(u12.bytes());
  // Past the arguments; the zeros after EOC are then refused by the pre-check.
  EXPECT_EQ(dcm_jpeg2000_decode(big, length, out.data(), out.size(), 48, 64, 16, 12, 11, 0), DCM_J2K_REFUSED);
  munmap(map, length);
}

// ---------------------------------------------------------------------------------------------
// Memory stream

TEST(MemoryStream, ReadSkipAndSeekStayInside) {
  const std::uint8_t data[5] = {1, 2, 3, 4, 5};
  // A five-byte view starting at position 0.
  dcm_memory_stream s{data, sizeof data, 0};
  std::uint8_t buf[8] = {};
  const auto eof = static_cast<OPJ_SIZE_T>(-1);

  EXPECT_EQ(dcm_read(buf, 2, nullptr), eof);
  EXPECT_EQ(dcm_read(nullptr, 2, &s), eof);
  EXPECT_EQ(dcm_read(buf, 0, &s), 0u);
  // Reads 1, 2, 3 and leaves the position at 3.
  EXPECT_EQ(dcm_read(buf, 3, &s), 3u);
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(dcm_read(buf, 8, &s), 2u);  // only what is left
  EXPECT_EQ(buf[1], 5);
  // The position now equals the length, 5.
  EXPECT_EQ(dcm_read(buf, 1, &s), eof);
  EXPECT_EQ(dcm_read(buf, 0, &s), eof);  // at the end, even for 0 bytes

  // From position 1 four bytes remain, so a skip of 5 fails and a skip of 4 lands on the end.
  s.position = 1;
  EXPECT_EQ(dcm_skip(1, nullptr), -1);
  EXPECT_EQ(dcm_skip(5, &s), -1);
  EXPECT_EQ(dcm_skip(4, &s), 4);
  EXPECT_EQ(s.position, 5u);
  // At position 5, −6 would go before 0, and INT64_MIN must be rejected without overflowing; −5
  // returns to 0.
  EXPECT_EQ(dcm_skip(-6, &s), -1);
  EXPECT_EQ(dcm_skip(INT64_MIN, &s), -1);
  EXPECT_EQ(dcm_skip(-5, &s), -5);
  EXPECT_EQ(s.position, 0u);
  // A position past the length, which read, skip and seek never produce themselves, makes even a
  // zero skip fail.
  s.position = 6;
  EXPECT_EQ(dcm_skip(0, &s), -1);  // already beyond the length

  EXPECT_FALSE(dcm_seek(-1, &s));
  EXPECT_FALSE(dcm_seek(1, nullptr));
  // Seek accepts 0 through the length, 5 here, and nothing beyond.
  EXPECT_FALSE(dcm_seek(6, &s));
  EXPECT_TRUE(dcm_seek(5, &s));
  EXPECT_EQ(s.position, 5u);
  EXPECT_TRUE(dcm_seek(0, &s));
  EXPECT_EQ(s.position, 0u);
}

// ---------------------------------------------------------------------------------------------
// Round trips on opj_compress codestreams

struct RoundTrip {
  const char* codestream;
  const char* source;
  Structure structure;
  // Lossy codestreams are compared with OpenJPEG's own output instead of the source.
  bool lossy;
};

// Several codestreams are decoded into more than one layout; the 8-bit source in a 16-bit word
// with high bit 11 is shifted left by 4, so 255 becomes 0x0FF0.
const RoundTrip roundTrips[] = {
    {"u8.j2k", "u8_64x48.pgm", {48, 64, 8, 8, 7, 0}, false},
    {"u8.j2k", "u8_64x48.pgm", {48, 64, 16, 8, 11, 0}, false},
    {"u12.j2k", "u12_64x48.raw", {48, 64, 16, 12, 11, 0}, false},
    {"u12.j2k", "u12_64x48.raw", {48, 64, 16, 12, 15, 0}, false},
    {"s12.j2k", "s12_64x48.raw", {48, 64, 16, 12, 11, 1}, false},
    {"s12.j2k", "s12_64x48.raw", {48, 64, 16, 12, 15, 1}, false},
    {"u12_offset.j2k", "u12_64x48.raw", {48, 64, 16, 12, 11, 0}, false},
    {"u12_tiles.j2k", "u12_128x96.raw", {96, 128, 16, 12, 11, 0}, false},
    {"u12_tiles_offset.j2k", "u12_128x96.raw", {96, 128, 16, 12, 11, 0}, false},
    {"u12_precincts.j2k", "u12_128x96.raw", {96, 128, 16, 12, 11, 0}, false},
    {"u12_one_level.j2k", "u12_128x96.raw", {96, 128, 16, 12, 11, 0}, false},
    {"u12_six_levels.j2k", "u12_128x96.raw", {96, 128, 16, 12, 11, 0}, false},
    {"u12_blocks_rpcl.j2k", "u12_128x96.raw", {96, 128, 16, 12, 11, 0}, false},
    {"u12_plt_tlm.j2k", "u12_128x96.raw", {96, 128, 16, 12, 11, 0}, false},
    {"s12_tiles.j2k", "s12_128x96.raw", {96, 128, 16, 12, 11, 1}, false},
    {"u12_lossy.j2k", "u12_128x96.raw", {96, 128, 16, 12, 11, 0}, true},
    {"s12_lossy_layers.j2k", "s12_128x96.raw", {96, 128, 16, 12, 11, 1}, true},
};

class Decodes : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(Decodes, IntoNativeLayout) {
  const auto& c = GetParam();
  const Bytes cs = readFile(c.codestream);
  // The source is read as signed exactly when the declared pixel representation is 1.
  const auto source = readSource(c.source, c.structure.pixelRepresentation == 1);
  ASSERT_EQ(source.size(), std::size_t{c.structure.rows} * c.structure.columns);
  Bytes out(c.structure.bytes(), 0xAB);
  ASSERT_EQ(decode(cs, out, c.structure), DCM_J2K_DECODED);
  if (!c.lossy) {
    // Lossless fixtures must reproduce the source exactly in native layout.
    EXPECT_EQ(out, nativeLayout(source, c.structure));
    return;
  }
  // Lossy: exactly what OpenJPEG makes of it, and near the source (a mean error of 1.5 % of the
  // range on this busy pattern; a wrong decode is far off).
  const auto reference = plainOpenJpegDecode(c.codestream);
  // Matching plain OpenJPEG shows that the memory stream, strict mode and single-thread setup
  // leave the samples unchanged.
  EXPECT_EQ(out, nativeLayout(reference, c.structure));
  double error = 0;
  for (std::size_t i = 0; i < source.size(); ++i) error += std::abs(reference[i] - source[i]);
  EXPECT_LT(error / static_cast<double>(source.size()), 64.0) << error / static_cast<double>(source.size());
  // The reference must differ from the source, or the fixture would not be lossy.
  EXPECT_NE(reference, source);
}

std::string roundTripName(const ::testing::TestParamInfo<RoundTrip>& info) {
  std::string n = info.param.codestream;
  // The same codestream appears with several layouts, so high bit and bits allocated join the name
  // to keep test names unique: u12.j2k with high bit 15 becomes u12_hb15_ba16.
  n = n.substr(0, n.find('.')) + "_hb" + std::to_string(info.param.structure.highBit) + "_ba" +
      std::to_string(info.param.structure.bitsAllocated);
  return n;
}

INSTANTIATE_TEST_SUITE_P(OpjCompress, Decodes, ::testing::ValuesIn(roundTrips), roundTripName);

// ---------------------------------------------------------------------------------------------
// Failures on real codestreams

// Offsets of the main header's marker segments (after SIZ, up to SOT).
std::vector<std::pair<std::size_t, std::size_t>> mainSegments(const Bytes& cs) {
  std::vector<std::pair<std::size_t, std::size_t>> segments;
  // Starts at offset 45, where SIZ ends in these fixtures, and stops at the first SOT (FF 90) or
  // when fewer than four bytes remain; each size is the two marker bytes plus the big-endian
  // length field, which counts itself.
  for (std::size_t p = 45; p + 4 <= cs.size() && !(cs[p] == 0xFF && cs[p + 1] == 0x90);) {
    const std::size_t n = 2 + (std::size_t{cs[p + 2]} << 8 | cs[p + 3]);
    segments.emplace_back(p, n);
    p += n;
  }
  return segments;
}

TEST(Failures, MainHeaderWithoutQcdIsUnreadable) {
  Bytes cs = readFile("u8.j2k");
  bool removed = false;
  for (const auto& [p, n] : mainSegments(cs)) {
    // QCD's marker is FF 5C; only the first such segment is removed.
    if (cs[p + 1] == 0x5C) {
      cs.erase(cs.begin() + static_cast<long>(p), cs.begin() + static_cast<long>(p + n));
      removed = true;
      break;
    }
  }
  ASSERT_TRUE(removed);
  Bytes out(64 * 48, 0xAB);
  // The pre-check lets this through, so the failure comes from OpenJPEG's header read and is
  // reported as a header mismatch.
  EXPECT_EQ(decode(cs, out, {48, 64, 8, 8, 7, 0}), DCM_J2K_HEADER_MISMATCH);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<long>(out.size()));
}

TEST(Failures, TruncatedTileBodyFailsTheDecode) {
  Bytes cs = readFile("u12.j2k");
  const auto segments = mainSegments(cs);
  // The first tile-part starts where the last main-header segment ends.
  const std::size_t sot = segments.back().first + segments.back().second;
  ASSERT_EQ(cs[sot + 1], 0x90);
  // Psot, the tile-part's length counted from its SOT marker, is the big-endian word at offsets 6
  // to 9.
  const std::size_t psot =
      std::size_t{cs[sot + 6]} << 24 | std::size_t{cs[sot + 7]} << 16 | std::size_t{cs[sot + 8]} << 8 | cs[sot + 9];
  ASSERT_EQ(sot + psot + 2, cs.size());  // one tile-part, then EOC
  // Keep the tile-part's header and a third of its body; Psot and EOC stay consistent, so only
  // the decoder can notice.
  const std::size_t keep = psot / 3;
  // Everything from sot + keep up to the final two EOC bytes goes; a Psot of 900, for example,
  // keeps 300 bytes.
  cs.erase(cs.begin() + static_cast<long>(sot + keep), cs.end() - 2);
  // Psot is rewritten big-endian to the kept length.
  for (int i = 0; i < 4; ++i)
    cs[sot + 6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(keep >> (24 - 8 * i));
  // The pre-check accepts the result, so the failure below is OpenJPEG's.
  ASSERT_TRUE(dcm_valid_codestream(cs.data(), cs.size()));
  Bytes out(u12.bytes(), 0xAB);
  EXPECT_EQ(decode(cs, out, u12), DCM_J2K_DECODE_FAILED);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<long>(out.size()));
}

TEST(Failures, StructureOtherThanDeclaredIsRefusedByThePreCheck) {
  const Bytes cs = readFile("u12.j2k");
  Bytes out(u12.bytes());
  // Each call differs from u12.j2k's SIZ in one field while the arguments stay valid.
  EXPECT_EQ(decode(cs, out, {48, 64, 16, 10, 11, 0}), DCM_J2K_REFUSED);  // precision
  EXPECT_EQ(decode(cs, out, {48, 64, 16, 12, 11, 1}), DCM_J2K_REFUSED);  // signedness
  // Sized for 47 rows so the arguments pass and only the SIZ check refuses.
  Bytes wide(64 * 47 * 2);
  EXPECT_EQ(decode(cs, wide, {47, 64, 16, 12, 11, 0}), DCM_J2K_REFUSED);  // rows
  const Bytes jp2 = readFile("u8.jp2");
  Bytes out8(64 * 48);
  // A JP2 file begins with boxes rather than SOC followed by SIZ, so the pre-check refuses it.
  EXPECT_EQ(decode(jp2, out8, {48, 64, 8, 8, 7, 0}), DCM_J2K_REFUSED);
}

// ---------------------------------------------------------------------------------------------
// A pad byte after EOC: encapsulated fragments have even length, and encoders pad with 00 or FF

// The SOT offsets of the tile-parts, walked by Psot from the end of the main header.
std::vector<std::size_t> tilePartStarts(const Bytes& cs) {
  // Walks by Psot from the first SOT; ten bytes are needed to read a Psot, and the walk stops at
  // the first position that is not FF 90, such as EOC.
  const auto segments = mainSegments(cs);
  std::vector<std::size_t> starts;
  std::size_t p = segments.back().first + segments.back().second;
  while (p + 10 <= cs.size() && cs[p] == 0xFF && cs[p + 1] == 0x90) {
    starts.push_back(p);
    p += std::size_t{cs[p + 6]} << 24 | std::size_t{cs[p + 7]} << 16 | std::size_t{cs[p + 8]} << 8 | cs[p + 9];
  }
  return starts;
}

TEST(PaddedAfterEOC, OneByteOfZeroOrFFDecodesAndAnythingElseIsRefused) {
  const Structure u12Tiles{96, 128, 16, 12, 11, 0};
  const struct {
    const char* codestream;
    const char* source;
    Structure structure;
    bool lastPsotZero;  // the last tile-part runs to the end of the codestream
  } streams[] = {
      {"u12.j2k", "u12_64x48.raw", u12, false},
      {"u12.j2k", "u12_64x48.raw", u12, true},
      {"u12_tiles.j2k", "u12_128x96.raw", u12Tiles, false},
      {"u12_tiles.j2k", "u12_128x96.raw", u12Tiles, true},
  };
  // Only a single 00 or FF after EOC decodes; two bytes of any kind, or one other byte, are
  // refused.
  const struct {
    const char* what;
    Bytes bytes;
    std::int32_t expected;
  } tails[] = {
      {"nothing", {}, DCM_J2K_DECODED},         {"FF", {0xFF}, DCM_J2K_DECODED},
      {"00", {0x00}, DCM_J2K_DECODED},          {"FF FF", {0xFF, 0xFF}, DCM_J2K_REFUSED},
      {"00 00", {0x00, 0x00}, DCM_J2K_REFUSED}, {"FF 00", {0xFF, 0x00}, DCM_J2K_REFUSED},
      {"00 FF", {0x00, 0xFF}, DCM_J2K_REFUSED}, {"01", {0x01}, DCM_J2K_REFUSED},
      {"D9", {0xD9}, DCM_J2K_REFUSED},          {"FE", {0xFE}, DCM_J2K_REFUSED},
  };
  for (const auto& s : streams) {
    Bytes cs = readFile(s.codestream);
    ASSERT_GE(cs.size(), 2u);
    // Fixtures must end with EOC (FF D9) before any tail is added.
    ASSERT_EQ(cs[cs.size() - 2], 0xFF);
    ASSERT_EQ(cs[cs.size() - 1], 0xD9);
    if (s.lastPsotZero) {
      const auto starts = tilePartStarts(cs);
      ASSERT_FALSE(starts.empty());
      // With the last tile-part's Psot zeroed, its extent depends on where the stream ends, which
      // is what a pad byte could disturb.
      std::fill_n(cs.begin() + static_cast<long>(starts.back() + 6), 4, 0);
    }
    // Every source in this table is unsigned.
    const Bytes want = nativeLayout(readSource(s.source, false), s.structure);
    for (const auto& t : tails) {
      SCOPED_TRACE(std::string(s.codestream) + (s.lastPsotZero ? ", last Psot 0" : "") + ", then " + t.what);
      // Each tail starts from a fresh copy of the prepared codestream.
      Bytes padded = cs;
      padded.insert(padded.end(), t.bytes.begin(), t.bytes.end());
      Bytes out(s.structure.bytes(), 0xAB);
      ASSERT_EQ(decode(padded, out, s.structure), t.expected);
      if (t.expected == DCM_J2K_DECODED) {
        EXPECT_EQ(out, want);
      } else {
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<long>(out.size()));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Range check and sample writer, through the seam

struct Plant {
  std::int32_t value;
  std::size_t index;
};

// Overwrites one sample when the index is inside the image and does nothing otherwise.
void plant(std::int32_t* samples, std::size_t count, void* context) {
  const auto* p = static_cast<const Plant*>(context);
  if (p->index < count) samples[p->index] = p->value;
}

TEST(SampleWriter, RangeOfTheStoredBits) {
  struct Case {
    const char* codestream;
    Structure structure;
    std::int32_t sample;
    std::int32_t expected;
  };
  // Each case plants a value on the edge of the stored-bit range or one past it: 255, 256 and −1
  // for 8 unsigned bits, 4095 and 4096 for 12 unsigned bits, −2048 to 2047 for 12 signed bits.
  const Case cases[] = {
      {"u8.j2k", {48, 64, 8, 8, 7, 0}, 255, DCM_J2K_DECODED},
      {"u8.j2k", {48, 64, 8, 8, 7, 0}, 256, DCM_J2K_SAMPLE_OUT_OF_RANGE},
      {"u8.j2k", {48, 64, 8, 8, 7, 0}, -1, DCM_J2K_SAMPLE_OUT_OF_RANGE},
      {"u12.j2k", u12, 4095, DCM_J2K_DECODED},
      {"u12.j2k", u12, 4096, DCM_J2K_SAMPLE_OUT_OF_RANGE},
      {"s12.j2k", {48, 64, 16, 12, 11, 1}, -2048, DCM_J2K_DECODED},
      {"s12.j2k", {48, 64, 16, 12, 11, 1}, 2047, DCM_J2K_DECODED},
      {"s12.j2k", {48, 64, 16, 12, 11, 1}, -2049, DCM_J2K_SAMPLE_OUT_OF_RANGE},
      {"s12.j2k", {48, 64, 16, 12, 11, 1}, 2048, DCM_J2K_SAMPLE_OUT_OF_RANGE},
  };
  for (const auto& c : cases) {
    const Bytes cs = readFile(c.codestream);
    // The last sample, so that every sample before it has passed.
    Plant p{c.sample, std::size_t{c.structure.rows} * c.structure.columns - 1};
    Bytes out(c.structure.bytes(), 0xAB);
    EXPECT_EQ(decode(cs, out, c.structure, plant, &p), c.expected) << c.codestream << " " << c.sample;
    if (c.expected != DCM_J2K_DECODED) {
      // On a refusal the whole buffer must still be 0xAB.
      EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<long>(out.size())) << c.sample;
    }
  }
}

TEST(SampleWriter, NegativeSamplesInTwosComplementOfTheStoredBits) {
  const Bytes cs = readFile("s12.j2k");
  // Plants −1 in the first sample.
  Plant p{-1, 0};
  Bytes out(64 * 48 * 2);
  ASSERT_EQ(decode(cs, out, {48, 64, 16, 12, 11, 1}, plant, &p), DCM_J2K_DECODED);
  // −1 in 12 stored bits is 0x0FFF, written FF 0F at high bit 11.
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0x0F);
  ASSERT_EQ(decode(cs, out, {48, 64, 16, 12, 15, 1}, plant, &p), DCM_J2K_DECODED);
  // At high bit 15 the word is shifted by 4 to 0xFFF0, written F0 FF.
  EXPECT_EQ(out[0], 0xF0);
  EXPECT_EQ(out[1], 0xFF);
  p.value = -2048;
  ASSERT_EQ(decode(cs, out, {48, 64, 16, 12, 11, 1}, plant, &p), DCM_J2K_DECODED);
  // −2048 is 0x800 in 12 bits, written 00 08.
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x08);
}

// ---------------------------------------------------------------------------------------------
// Threads and symbols

std::size_t threadCount() {
  // Counts the entries of /proc/self/task other than dot names, one per thread of this process; 0
  // if the directory cannot be opened.
  std::size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Seam that records the thread count while the decode is still inside the library, after OpenJPEG
// has decoded and before the codec is destroyed.
void countThreads(std::int32_t*, std::size_t, void* context) { *static_cast<std::size_t*>(context) = threadCount(); }

TEST(Threads, DecodesOnTheCallingThread) {
  const Bytes cs = readFile("u12_tiles.j2k");
  const std::size_t before = threadCount();
  std::size_t during = 0;
  Bytes out(128 * 96 * 2);
  ASSERT_EQ(decode(cs, out, {96, 128, 16, 12, 11, 0}, countThreads, &during), DCM_J2K_DECODED);
  // Equal counts mean no extra thread was alive at that moment.
  EXPECT_EQ(during, before);
}

TEST(Threads, TwoAtOnceGetIndependentResults) {
  struct Job {
    Bytes cs;
    Structure s;
    Bytes expected;
    bool ok = true;
  };
  // Two different codestreams and layouts; the expected bytes are decoded serially first.
  Job jobs[2] = {{readFile("u12_tiles.j2k"), {96, 128, 16, 12, 11, 0}, {}},
                 {readFile("s12_tiles.j2k"), {96, 128, 16, 12, 15, 1}, {}}};
  for (auto& j : jobs) {
    j.expected.resize(j.s.bytes());
    ASSERT_EQ(decode(j.cs, j.expected, j.s), DCM_J2K_DECODED);
  }
  // Different expected outputs let a crossed-over result be told apart.
  ASSERT_NE(jobs[0].expected, jobs[1].expected);
  auto run = [](Job& j) {
    for (int i = 0; i < 10; ++i) {
      Bytes out(j.s.bytes());
      // Each thread writes only its own job's flag, over ten rounds with a fresh buffer each.
      j.ok = j.ok && decode(j.cs, out, j.s) == DCM_J2K_DECODED && out == j.expected;
    }
  };
  std::thread a(run, std::ref(jobs[0]));
  std::thread b(run, std::ref(jobs[1]));
  a.join();
  b.join();
  EXPECT_TRUE(jobs[0].ok);
  EXPECT_TRUE(jobs[1].ok);
}

TEST(SharedLibrary, ExportsOnlyTheEntryPoint) {
  void* lib = dlopen(J2KBRIDGE_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Decode = std::int32_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t, std::uint32_t,
                                  std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  const auto entry = reinterpret_cast<Decode>(dlsym(lib, "dcm_jpeg2000_decode"));
  ASSERT_NE(entry, nullptr);
  // Internal functions must not resolve from the shared library; only the public entry point does.
  for (const char* hidden : {"dcm_valid_codestream", "dcm_valid_siz", "dcm_parse_component_coding", "dcm_read",
                             "dcm_decode_with_seam", "dcm_valid_image"}) {
    EXPECT_EQ(dlsym(lib, hidden), nullptr) << hidden;
  }
  const Bytes cs = readFile("u8.j2k");
  Bytes out(64 * 48);
  // The resolved entry point decodes u8.j2k as an 8-bit 64 × 48 frame.
  EXPECT_EQ(entry(cs.data(), cs.size(), out.data(), out.size(), 48, 64, 8, 8, 7, 0), DCM_J2K_DECODED);
  dlclose(lib);
}

}  // namespace
