// Compressed first frames: every supported syntax against its uncompressed source, the refusals
// with their messages, malformed streams, the frame planner and the fragment walk.
#include "compressed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "compressed_fixtures.h"
#include "document.h"
#include "tags.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

std::string errorOf(const Result<document>& r) { return r ? std::string("(decoded)") : r.error().message; }

document load(const std::string& name) {
  auto read = readDocument(compressedFixture(name));
  if (!read.doc) {
    ADD_FAILURE() << name << ": " << read.doc.error().message;
    return {};
  }
  return std::move(*read.doc);
}

// Samples of the first frame in stored bits, whatever the word size.
std::vector<std::int64_t> storedSamples(const document& doc) {
  const auto value = doc.rawValue(pixelDataTag).value_or(std::string_view());
  const std::uint32_t rows = *doc.unsignedShort(rowsTag), columns = *doc.unsignedShort(columnsTag);
  const std::uint32_t samples = doc.unsignedShort(samplesTag).value_or(1);
  const std::uint32_t bytes = *doc.unsignedShort(bitsAllocatedTag) / 8;
  const std::uint32_t stored = *doc.unsignedShort(bitsStoredTag);
  const std::size_t count = std::size_t{rows} * columns * samples;
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i < count && (i + 1) * bytes <= value.size(); ++i) {
    std::uint32_t w = static_cast<unsigned char>(value[i * bytes]);
    if (bytes == 2) w |= std::uint32_t{static_cast<unsigned char>(value[i * bytes + 1])} << 8;
    out.push_back(w & ((1u << stored) - 1));
  }
  return out;
}

struct sameRasterCase {
  const char* compressed;
  const char* source;
  std::int64_t tolerance;   // largest difference of one sample, in stored units
  const char* photometric;  // of the decoded copy
};

// Lossless syntaxes match exactly; lossy ones within the stated tolerance (quality 90 and a
// JPEG-LS deviation of 2: 16 grey levels of 256 at most); colour left in YCbCr or converted twice
// would be far off.
const sameRasterCase sameRasterCases[] = {
    {"rle_mono8.dcm", "mono8.dcm", 0, "MONOCHROME2"},
    {"rle_mono12.dcm", "mono12.dcm", 0, "MONOCHROME2"},
    {"rle_signed16.dcm", "signed16.dcm", 0, "MONOCHROME2"},
    {"rle_rgb.dcm", "rgb.dcm", 0, "RGB"},
    {"rle_rgbplanar.dcm", "rgbplanar.dcm", 0, "RGB"},
    {"rle_ybrfull.dcm", "ybrfull.dcm", 0, "YBR_FULL"},
    {"rle_mono8x2.dcm", "mono8x2.dcm", 0, "MONOCHROME2"},
    {"jpeg_sv1_mono8.dcm", "mono8.dcm", 0, "MONOCHROME2"},
    {"jpeg_sv1_mono12.dcm", "mono12.dcm", 0, "MONOCHROME2"},
    {"jpeg_sv1_signed16.dcm", "signed16.dcm", 0, "MONOCHROME2"},
    {"jpeg_sv1_rgb.dcm", "rgb.dcm", 0, "RGB"},
    {"jpeg_sv1_ybrfull.dcm", "ybrfull.dcm", 0, "YBR_FULL"},
    {"jpeg_sv1_mono8x2.dcm", "mono8x2.dcm", 0, "MONOCHROME2"},
    {"jpeg_lossless_mono8.dcm", "mono8.dcm", 0, "MONOCHROME2"},
    {"jpeg_lossless_mono12.dcm", "mono12.dcm", 0, "MONOCHROME2"},
    {"jpeg_split_mono8x2.dcm", "mono8x2.dcm", 0, "MONOCHROME2"},
    {"jpeg_baseline_mono8.dcm", "mono8.dcm", 16, "MONOCHROME2"},
    {"jpeg_baseline_rgb.dcm", "rgb.dcm", 16, "RGB"},
    {"jpeg_baseline_rgb444.dcm", "rgb.dcm", 16, "RGB"},
    {"jpeg_extended_mono12.dcm", "mono12.dcm", 10 * 16, "MONOCHROME2"},
    {"jls_mono8.dcm", "mono8.dcm", 0, "MONOCHROME2"},
    {"jls_mono12.dcm", "mono12.dcm", 0, "MONOCHROME2"},
    {"jls_signed16.dcm", "signed16.dcm", 0, "MONOCHROME2"},
    {"jls_rgb.dcm", "rgb.dcm", 0, "RGB"},
    {"jls_planes_rgb.dcm", "rgb.dcm", 0, "RGB"},
    {"jls_sample_rgbplanar.dcm", "rgb.dcm", 0, "RGB"},
    {"jls_ybrfull.dcm", "ybrfull.dcm", 0, "YBR_FULL"},
    {"jls_mono8x2.dcm", "mono8x2.dcm", 0, "MONOCHROME2"},
    {"jls_split_mono8x2.dcm", "mono8x2.dcm", 0, "MONOCHROME2"},
    {"jls_near_mono8.dcm", "mono8.dcm", 2, "MONOCHROME2"},
};

TEST(DecodedPreviewDocument, everySyntaxGivesTheRasterOfItsSource) {
  for (const auto& c : sameRasterCases) {
    SCOPED_TRACE(c.compressed);
    const document doc = load(c.compressed);
    const document source = load(c.source);
    const std::string before(doc.rawValue(pixelDataTag).value_or(""));
    const auto decoded = decodedPreviewDocument(doc);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->value(photometricTag), c.photometric);
    EXPECT_EQ(doc.rawValue(pixelDataTag).value_or(""), before) << "the input document changed";

    const auto got = storedSamples(*decoded);
    const auto want = storedSamples(source);
    ASSERT_EQ(got.size(), want.size());
    std::int64_t worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, c.tolerance);
    // The decoded frame is exactly one frame of the declared layout.
    const auto* pixels = decoded->find(pixelDataTag);
    EXPECT_EQ(pixels->value.size(), *source.unsignedShort(rowsTag) * std::size_t{*source.unsignedShort(columnsTag)} *
                                        source.unsignedShort(samplesTag).value_or(1) *
                                        (*source.unsignedShort(bitsAllocatedTag) / 8));
    EXPECT_EQ(pixels->raw, doc.find(pixelDataTag)->raw) << "raw bytes stay those of the file";
  }
}

// An RLE file of 2 x 4 pixels whose single fragment is the given bytes.
std::string rleFile(const std::string& fragment, const std::string& frames = "", int fragments = 1) {
  std::vector<std::string> list(static_cast<std::size_t>(fragments), fragment);
  return monoHeader(rleLossless, 2, 4, frames).add(encapsulatedPixelData(list)).build();
}

std::string rleSegment(const std::string& runs) {
  std::string s = rleHeader(1, {64}) + runs;
  if (s.size() % 2) s.push_back('\0');
  return s;
}

TEST(RLE, decodesLiteralAndReplicateRunsAndSkipsTheNoOp) {
  // -3: four times 7; -128: nothing; 3: four literal bytes.
  const auto doc = parseBytes(rleFile(rleSegment(std::string("\xFD\x07\x80\x03\x01\x02\x03\x04", 8))));
  ASSERT_TRUE(doc) << doc.error().message;
  const auto decoded = decodedPreviewDocument(*doc);
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->rawValue(pixelDataTag).value(), std::string("\x07\x07\x07\x07\x01\x02\x03\x04", 8));
}

TEST(RLE, malformedHeadersAndSegmentsAreMismatchesNotCrashes) {
  const std::string eight = std::string("\x07\x01\x02\x03\x04\x05\x06\x07\x08", 9);
  const struct {
    const char* what;
    std::string fragment;
  } cases[] = {
      {"offset past the end", rleHeader(1, {4096}) + eight + std::string(1, '\0')},
      {"first offset not 64", rleHeader(1, {66}) + std::string(2, '\0') + eight + std::string(1, '\0')},
      {"second offset behind the first", rleHeader(2, {64, 60}) + eight + std::string(1, '\0')},
      {"wrong segment count", rleHeader(2, {64, 70}) + eight + std::string(1, '\0')},
      {"no segments", rleHeader(0, {}) + eight + std::string(1, '\0')},
      {"more than 15 segments", rleHeader(16, {64}) + eight + std::string(1, '\0')},
      {"short fragment", std::string("\x01\x00\x00\x00\x40\x00", 6)},
      {"segment short of a plane", rleSegment(std::string("\x02\x01\x02\x03", 4))},
      {"literal run cut off", rleSegment(std::string("\x07\x01\x02", 3))},
      {"replicate run without its byte", rleSegment(std::string("\x03\x01\x02\x03\x04\xFD", 6))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string fragment = c.fragment;
    if (fragment.size() % 2) fragment.push_back('\0');
    const auto doc = parseBytes(rleFile(fragment));
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(errorOf(decodedPreviewDocument(*doc)), compressedDecodeMismatch);
  }
}

TEST(RLE, fragmentsMustMatchTheFrames) {
  const std::string fragment = rleSegment(std::string("\x07\x01\x02\x03\x04\x05\x06\x07\x08", 9));
  auto two = parseBytes(rleFile(fragment, "2", 2));
  ASSERT_TRUE(two);
  EXPECT_TRUE(decodedPreviewDocument(*two));
  auto three = parseBytes(rleFile(fragment, "2", 3));
  ASSERT_TRUE(three);
  EXPECT_EQ(errorOf(decodedPreviewDocument(*three)), "RLE 帧数与像素片段不一致");
}

TEST(DecodedPreviewDocument, numberOfFramesMustBeOneTo100000) {
  const std::string fragment = rleSegment(std::string("\x07\x01\x02\x03\x04\x05\x06\x07\x08", 9));
  const struct {
    const char* frames;
    bool decodes;
  } cases[] = {{"", true},    {"1", true},   {"0", false},   {"100001", false}, {"-1", false},
               {"+1", false}, {" 1", false}, {"1.0", false}, {"x", false},      {"99999999999999999999999", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    auto bytes = monoHeader(rleLossless, 2, 4);
    if (*c.frames) bytes.text(framesTag, "IS", c.frames);
    auto doc = parseBytes(bytes.add(encapsulatedPixelData({fragment})).build());
    if (!doc) continue;  // the reader may refuse the element itself
    if (c.decodes) {
      EXPECT_TRUE(decodedPreviewDocument(*doc));
    } else {
      EXPECT_EQ(errorOf(decodedPreviewDocument(*doc)), "DICOM 帧数无效或超出快速预览范围");
    }
  }
}

TEST(DecodedPreviewDocument, refusesBeforeDecoding) {
  const std::string junk(64, '\x11');
  const struct {
    const char* what;
    std::string file;
    const char* message;
  } cases[] = {
      {"9,000 columns", monoHeader(jpegBaseline, 8, 9000).add(encapsulatedPixelData({junk})).build(),
       "图像尺寸超出快速预览范围；仍可查看和修改 Tag"},
      {"no rows", fileBuilder(jpegBaseline).us(columnsTag, 8).add(encapsulatedPixelData({junk})).build(),
       "缺少有效的图像结构标签"},
      {"JPEG 2000 multi-component lossless",
       monoHeader("1.2.840.10008.1.2.4.92", 8, 8).add(encapsulatedPixelData({junk})).build(),
       "此压缩格式暂不支持图像预览；仍可查看和修改 Tag，导出保留原像素"},
      {"JPEG 2000 multi-component",
       monoHeader("1.2.840.10008.1.2.4.93", 8, 8).add(encapsulatedPixelData({junk})).build(),
       "此压缩格式暂不支持图像预览；仍可查看和修改 Tag，导出保留原像素"},
      {"JPEG without a frame boundary",
       monoHeader(jpegBaseline, 8, 8, "2").add(encapsulatedPixelData({junk, junk, junk})).build(),
       "无法确定压缩图像帧边界或偏移表无效；仍可查看 Tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto doc = parseBytes(c.file);
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(errorOf(decodedPreviewDocument(*doc)), c.message);
  }
}

TEST(DecodedPreviewDocument, aFrameHeaderThatDisagreesWithTheFileIsRefused) {
  const struct {
    const char* file;
    tagNumber tag;
    std::string value;
  } cases[] = {
      {"jpeg_sv1_mono8.dcm", rowsTag, le16(47)},
      {"jpeg_sv1_mono8.dcm", columnsTag, le16(65)},
      {"jpeg_sv1_mono8.dcm", samplesTag, le16(3)},
      {"jpeg_baseline_rgb.dcm", samplesTag, le16(1)},
      {"jpeg_sv1_mono12.dcm", bitsAllocatedTag, le16(8)},
      {"jls_mono8.dcm", rowsTag, le16(49)},
      {"jls_mono8.dcm", columnsTag, le16(63)},
      {"jls_rgb.dcm", samplesTag, le16(1)},
      {"jls_mono12.dcm", bitsAllocatedTag, le16(8)},
      {"rle_mono8.dcm", rowsTag, le16(49)},
      {"rle_mono12.dcm", bitsAllocatedTag, le16(8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + tagText(c.tag));
    document doc = load(c.file);
    setValue(doc, c.tag, c.value);
    EXPECT_EQ(errorOf(decodedPreviewDocument(doc)), compressedDecodeMismatch);
  }
}

// Cut, flooded and bit-flipped streams end in an error or some raster, at once: a cut 512 x 512
// JPEG-LS stream once kept CharLS busy for seconds.
TEST(DecodedPreviewDocument, corruptBitstreamsFailCalmly) {
  for (const char* name : {"jpeg_sv1_mono8.dcm", "jpeg_baseline_rgb.dcm", "jpeg_sv1_mono12.dcm", "jls_mono12.dcm",
                           "jls_rgb.dcm", "jls_bench512.dcm", "rle_rgb.dcm"}) {
    const document original = load(name);
    const std::string_view frame = pixelFragments(*original.rawValue(pixelDataTag))->fragments.front();
    const std::string intact(frame);
    std::vector<std::string> damaged = {intact.substr(0, intact.size() / 2), intact.substr(0, 24),
                                        intact.substr(0, 2) + std::string(intact.size() - 2, '\xFF')};
    std::string flipped = intact;
    for (std::size_t i = 20; i < flipped.size(); i += 7) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    damaged.push_back(flipped);
    for (std::size_t k = 0; k < damaged.size(); ++k) {
      SCOPED_TRACE(std::string(name) + " damage " + std::to_string(k));
      document doc = original;
      std::string fragment = damaged[k];
      if (fragment.size() % 2) fragment.push_back('\0');
      setValue(doc, pixelDataTag, encapsulatedPixelData({fragment}).substr(12));
      const auto decoded = decodedPreviewDocument(doc);
      if (decoded) continue;  // damage the codec cannot see decodes to some raster
      EXPECT_TRUE(decoded.error().message == compressedDecodeMismatch ||
                  decoded.error().message == compressedInternalFailure)
          << decoded.error().message;
    }
  }
}

// A document made by hand around one large fragment, without parsing a 128 MiB file.
document largeFragmentDocument(std::uint64_t fragmentBytes) {
  document doc;
  auto us = [](tagNumber tag, std::uint16_t v) {
    return ownedElement(tag, "US", explicitElement(tag, "US", le16(v)), 8);
  };
  doc.elements = {us(samplesTag, 1),    us(rowsTag, 64),   us(columnsTag, 64),           us(bitsAllocatedTag, 8),
                  us(bitsStoredTag, 8), us(highBitTag, 7), us(pixelRepresentationTag, 0)};
  doc.elements.push_back(ownedElement(photometricTag, "CS", explicitElement(photometricTag, "CS", "MONOCHROME2 "), 8));
  std::string encoding;
  encoding.reserve(fragmentBytes + 40);
  encoding += tagBytes(pixelDataTag) + "OB" + le16(0) + le32(undefined);
  encoding += tagBytes(itemTag) + le32(0) + tagBytes(itemTag) + le32(static_cast<std::uint32_t>(fragmentBytes));
  encoding.resize(encoding.size() + fragmentBytes, '\0');
  encoding += sequenceDelimiter();
  doc.elements.push_back(ownedElement(pixelDataTag, "OB", std::move(encoding), 12));
  return doc;
}

TEST(DecodedPreviewDocument, aFirstFrameAboveTheCapIsRefused) {
  document doc = largeFragmentDocument(maxCompressedFrameBytes + 2);
  doc.syntax = rleLossless;
  EXPECT_EQ(errorOf(decodedPreviewDocument(doc)), "压缩图像首帧超过快速预览范围");
  doc.syntax = jpegBaseline;
  EXPECT_EQ(errorOf(decodedPreviewDocument(doc)), "无法确定压缩图像帧边界或偏移表无效；仍可查看 Tag");
  doc.syntax = "1.2.840.10008.1.2.4.90";
  EXPECT_EQ(errorOf(decodedPreviewDocument(doc)), "JPEG 2000 帧边界、偏移表或首帧大小无效；仍可查看和修改 Tag");
}

TEST(PixelFragments, splitsTheValueAndRefusesWhatTheWalkerRefuses) {
  const std::string value = encapsulatedPixelData({"ab", "cdef"}, le32(0)).substr(12);
  const auto list = pixelFragments(value);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->offsetTable, le32(0));
  ASSERT_EQ(list->fragments.size(), 2u);
  EXPECT_EQ(list->fragments[0], "ab");
  EXPECT_EQ(list->fragments[1], "cdef");
  for (const std::string& bad :
       {std::string(), value.substr(0, value.size() - 8), value + "xx", encapsulatedPixelData({}).substr(12)}) {
    EXPECT_EQ(pixelFragments(bad).error().message, "封装 PixelData 无效");
  }
}

TEST(PreviewMetadata, copiesTheImageAttributesWithTheirDictionaryVR) {
  auto doc = parseBytes(monoHeader(rleLossless, 2, 4, "1")
                            .add(explicitElement(extendedOffsetTableTag, "OB", std::string(8, '\0')))
                            .add(encapsulatedPixelData({"ab"}))
                            .build());
  ASSERT_TRUE(doc) << doc.error().message;
  const auto md = previewMetadata(*doc);
  std::vector<tagNumber> tags;
  tags.reserve(md.elements.size());
  for (const auto& e : md.elements) tags.push_back(e.tag);
  EXPECT_EQ(tags, (std::vector<tagNumber>{rowsTag, columnsTag, samplesTag, photometricTag, framesTag, bitsAllocatedTag,
                                          bitsStoredTag, highBitTag, pixelRepresentationTag, extendedOffsetTableTag}));
  EXPECT_EQ(md.find(extendedOffsetTableTag)->vr, "OV");
  EXPECT_EQ(md.find(framesTag)->value, "1 ");
}

// ---- Frame planner ----

std::vector<std::string_view> views(const std::vector<std::string>& s) { return {s.begin(), s.end()}; }

previewMetadataSet extended(const std::vector<std::uint64_t>& offsets, const std::vector<std::uint64_t>& lengths) {
  auto pack = [](const std::vector<std::uint64_t>& v) {
    std::string out;
    for (auto x : v) out += le32(static_cast<std::uint32_t>(x)) + le32(static_cast<std::uint32_t>(x >> 32));
    return out;
  };
  previewMetadataSet md;
  md.put(extendedOffsetTableTag, "OV", pack(offsets));
  md.put(extendedOffsetLengthsTag, "OV", pack(lengths));
  return md;
}

// Items start at 0, 12, 22, 34 counted from the first fragment item.
const std::vector<std::string> frags = {
    "\xFF\xD8\xFF"
    "a",
    "bc",
    "\xFF\xD8\xFF"
    "d",
    "ef"};

struct planCase {
  const char* what;
  std::string table;
  previewMetadataSet md;
  std::uint64_t frames;
  std::string first = {};  // the first frame, where the case plans
};

TEST(PlanFrames, findsTheFirstFrameByEveryRoute) {
  const planCase cases[] = {
      {"basic offset table",
       le32(0) + le32(22),
       {},
       2,
       "\xFF\xD8\xFF"
       "abc"},
      {"basic offset table, one frame",
       le32(0),
       {},
       1,
       "\xFF\xD8\xFF"
       "abc\xFF\xD8\xFF"
       "def"},
      {"no table, one frame",
       "",
       {},
       1,
       "\xFF\xD8\xFF"
       "abc\xFF\xD8\xFF"
       "def"},
      {"no table, a fragment per frame",
       "",
       {},
       4,
       "\xFF\xD8\xFF"
       "a"},
      {"no table, start-of-image markers",
       "",
       {},
       2,
       "\xFF\xD8\xFF"
       "abc"},
      {"extended offset table", "", extended({12, 34}, {2, 1}), 2, "bc"},
      {"extended table over a non-empty basic table", le32(0), extended({22}, {6}), 1,
       "\xFF\xD8\xFF"
       "def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto plan = planFrames(c.table, views(frags), c.md, c.frames, bitstreamFamily::jpeg, plannerLimits{});
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->frames(), c.frames);
    EXPECT_EQ(plan->frame(0)->view(), c.first);
  }
}

TEST(PlanFrames, refusesTablesThatDoNotFitTheFragments) {
  const planCase cases[] = {
      {"basic table of the wrong count", le32(0), {}, 2},
      {"basic table not a multiple of four", le32(0) + "xx", {}, 1},
      {"basic offset between items", le32(0) + le32(20), {}, 2},
      {"basic table not starting at zero", le32(12) + le32(22), {}, 2},
      {"basic offsets going back", le32(0) + le32(0), {}, 2},
      {"basic offset past the end", le32(0) + le32(4000), {}, 2},
      {"markers do not give the frame count", "", {}, 3},
      {"zero frames", "", {}, 0},
      {"extended table of the wrong length", "", extended({0}, {4}), 2},
      {"extended length beyond the frame", "", extended({0, 22}, {9, 6}), 2},
      {"extended offset between items", "", extended({0, 21}, {4, 6}), 2},
      {"extended offset past the end", "", extended({0, 1ull << 40}, {4, 6}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(planFrames(c.table, views(frags), c.md, c.frames, bitstreamFamily::jpeg, plannerLimits{}));
  }
  previewMetadataSet onlyOffsets = extended({0}, {4});
  onlyOffsets.remove(extendedOffsetLengthsTag);
  EXPECT_FALSE(planFrames("", views(frags), onlyOffsets, 1, bitstreamFamily::jpeg, plannerLimits{}));
  EXPECT_FALSE(planFrames("", {}, {}, 1, bitstreamFamily::jpeg, plannerLimits{}));
}

TEST(PlanFrames, onlyTheFirstFrameIsHeldToTheByteLimit) {
  const std::vector<std::string> two = {"abcd", std::string(100, 'x')};
  plannerLimits limits;
  limits.maxFrameBytes = 4;
  const auto plan = planFrames("", views(two), {}, 2, bitstreamFamily::jpegLS, limits);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->frame(0)->view(), "abcd");
  EXPECT_FALSE(plan->frame(1));
  EXPECT_FALSE(plan->frame(2));
  limits.maxFrameBytes = 3;
  EXPECT_FALSE(planFrames("", views(two), {}, 2, bitstreamFamily::jpegLS, limits));
}

TEST(CodecRegistry, holdsTheSevenSyntaxesAndNoJPEG2000) {
  const auto registry = codecRegistry::builtIn();
  ASSERT_TRUE(registry);
  for (const char* uid :
       {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.57",
        "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81"}) {
    EXPECT_NE(registry->lookup(uid), nullptr) << uid;
  }
  for (const char* uid :
       {"1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2.4.92", "1.2.840.10008.1.2.1", ""}) {
    EXPECT_EQ(registry->lookup(uid), nullptr) << uid;
  }
}

}  // namespace
}  // namespace dicomcore

namespace dicomcore {
namespace {

// The whole road from a file to its raster: a lossless file shows exactly what its source shows,
// lossless YBR_FULL included; baseline colour is converted once.
TEST(PreviewImageFile, compressedFilesShowWhatTheirSourcesShow) {
  std::vector<std::pair<std::string, std::string>> cases;
  for (const auto& c : sameRasterCases) {
    if (c.tolerance == 0) cases.emplace_back(c.compressed, c.source);
  }
  cases.emplace_back("jpeg_baseline_rgb.dcm", "rgb.dcm");
  // JPEG 2000 through the library the build puts under resources/, found from the working folder.
  cases.emplace_back("j2k_mono8.dcm", "mono8.dcm");
  cases.emplace_back("j2k_mono12.dcm", "mono12.dcm");
  for (const auto& [compressed, source] : cases) {
    SCOPED_TRACE(compressed);
    const auto got = PreviewImageFile(compressedFixture(compressed));
    const auto want = PreviewImageFile(compressedFixture(source));
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_TRUE(want) << want.error().message;
    ASSERT_EQ(got->Channels, want->Channels);
    ASSERT_EQ(got->Pixels.size(), want->Pixels.size());
    int worst = 0;
    for (std::size_t i = 0; i < got->Pixels.size(); ++i)
      worst = std::max(worst, std::abs(got->Pixels[i] - want->Pixels[i]));
    EXPECT_LE(worst, compressed.starts_with("jpeg_baseline") ? 16 : 0);
  }
}

}  // namespace
}  // namespace dicomcore
