// The JPEG 2000 bridge: the monochrome layout check, the first codestream through the offset
// tables, the call into the library and what becomes of its answers.
#include "compressed_jpeg2000.h"

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "compressed_fixtures.h"
#include "tags.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

constexpr const char* j2kLossless = "1.2.840.10008.1.2.4.90";
constexpr const char* suffix = "；仍可查看和修改 Tag，导出保留原像素";

std::string errorOf(const Result<document>& r) { return r ? std::string("(decoded)") : r.error().message; }

// A frame decoder that records what it was given and answers one frame of a fill byte.
struct recordingDecoder {
  std::string codestream;
  jpeg2000Layout layout;
  int calls = 0;
  std::int64_t sizeChange = 0;
  jpeg2000FrameDecoder bind() {
    return [this](std::string_view c, const jpeg2000Layout& l) -> Result<std::string> {
      ++calls;
      codestream = c;
      layout = l;
      const auto n = static_cast<std::int64_t>(l.rows * l.columns * (l.bitsAllocated / 8)) + sizeChange;
      return std::string(static_cast<std::size_t>(n), '\x2A');
    };
  }
};

document j2kDocument(fileBuilder header, const std::vector<std::string>& fragments, const std::string& table = "") {
  auto doc = parseBytes(header.add(encapsulatedPixelData(fragments, table)).build());
  EXPECT_TRUE(doc) << doc.error().message;
  return doc ? std::move(*doc) : document{};
}

TEST(DecodedJPEG2000PreviewDocument, singleFrameWithoutTablesTakesEveryFragment) {
  recordingDecoder decoder;
  const document doc = j2kDocument(monoHeader(j2kLossless, 2, 3), {"ab", "cd"});
  const auto decoded = decodedJPEG2000PreviewDocument(doc, decoder.bind());
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoder.codestream, "abcd");
  EXPECT_EQ(decoder.layout.rows, 2u);
  EXPECT_EQ(decoder.layout.columns, 3u);
  EXPECT_EQ(decoder.layout.photometric, "MONOCHROME2");
  EXPECT_EQ(decoded->rawValue(pixelDataTag).value(), std::string(6, '\x2A'));
  EXPECT_EQ(decoded->value(photometricTag), "MONOCHROME2");
  EXPECT_EQ(doc.rawValue(pixelDataTag)->size(), 8u + 10 + 10 + 8) << "the input document is unchanged";
}

TEST(DecodedJPEG2000PreviewDocument, multipleFramesNeedAnOffsetTable) {
  recordingDecoder decoder;
  EXPECT_EQ(errorOf(decodedJPEG2000PreviewDocument(j2kDocument(monoHeader(j2kLossless, 2, 3, "2"), {"ab", "cd"}),
                                                   decoder.bind())),
            "多帧 JPEG 2000 缺少可靠偏移表，暂不支持图像预览；仍可查看和修改 Tag");
  const auto withTable = decodedJPEG2000PreviewDocument(
      j2kDocument(monoHeader(j2kLossless, 2, 3, "2"), {"ab", "cd"}, le32(0) + le32(10)), decoder.bind());
  ASSERT_TRUE(withTable) << withTable.error().message;
  EXPECT_EQ(decoder.codestream, "ab");
}

TEST(DecodedJPEG2000PreviewDocument, refusals) {
  auto header = [](std::uint16_t samples, const char* photometric, std::uint16_t allocated, std::uint16_t stored,
                   std::uint16_t high, std::uint16_t representation) {
    fileBuilder b(j2kLossless);
    b.us(samplesTag, samples).text(photometricTag, "CS", photometric).us(rowsTag, 4).us(columnsTag, 4);
    b.us(bitsAllocatedTag, allocated)
        .us(bitsStoredTag, stored)
        .us(highBitTag, high)
        .us(pixelRepresentationTag, representation);
    return b;
  };
  fileBuilder noHighBit(j2kLossless);
  noHighBit.us(samplesTag, 1)
      .us(rowsTag, 4)
      .us(columnsTag, 4)
      .us(bitsAllocatedTag, 8)
      .us(bitsStoredTag, 8)
      .us(pixelRepresentationTag, 0);
  const std::string eight(8, '\0');
  const struct {
    const char* what;
    document doc;
    const char* message;
  } cases[] = {
      {"colour", j2kDocument(header(3, "YBR_ICT", 8, 8, 7, 0), {"ab"}),
       "JPEG 2000 快速预览暂只支持 MONOCHROME 灰度图像；仍可查看和修改 Tag"},
      {"palette", j2kDocument(header(1, "PALETTE COLOR", 8, 8, 7, 0), {"ab"}),
       "JPEG 2000 快速预览暂只支持 MONOCHROME 灰度图像；仍可查看和修改 Tag"},
      {"12 bits allocated", j2kDocument(header(1, "MONOCHROME2", 12, 12, 11, 0), {"ab"}),
       "JPEG 2000 像素位深或 High Bit 无效；仍可查看和修改 Tag"},
      {"high bit below the stored bits", j2kDocument(header(1, "MONOCHROME2", 16, 12, 10, 0), {"ab"}),
       "JPEG 2000 像素位深或 High Bit 无效；仍可查看和修改 Tag"},
      {"pixel representation 2", j2kDocument(header(1, "MONOCHROME1", 16, 12, 11, 2), {"ab"}),
       "JPEG 2000 像素位深或 High Bit 无效；仍可查看和修改 Tag"},
      {"no high bit", j2kDocument(noHighBit, {"ab"}), "JPEG 2000 图像结构标签缺失或无效；仍可查看和修改 Tag"},
      {"frames 0", j2kDocument(monoHeader(j2kLossless, 2, 3, "0"), {"ab"}), "JPEG 2000 帧数无效或超出快速预览范围"},
      {"extended offset table as OB",
       parseBytes(monoHeader(j2kLossless, 2, 3).add(explicitElement(extendedOffsetTableTag, "OB", eight)).build())
           .value(),
       "JPEG 2000 扩展偏移表格式无效；仍可查看和修改 Tag"},
      {"no pixel data", parseBytes(monoHeader(j2kLossless, 2, 3).build()).value(), "封装 PixelData 无效"},
      {"extended table of the wrong length",
       j2kDocument(monoHeader(j2kLossless, 2, 3)
                       .add(explicitElement(extendedOffsetTableTag, "OV", eight + eight))
                       .add(explicitElement(extendedOffsetLengthsTag, "OV", eight + eight)),
                   {"ab"}),
       "JPEG 2000 偏移表无效；仍可查看和修改 Tag"},
      {"basic table that misses the items", j2kDocument(monoHeader(j2kLossless, 2, 3), {"ab"}, le32(4)),
       "JPEG 2000 帧边界、偏移表或首帧大小无效；仍可查看和修改 Tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recordingDecoder decoder;
    EXPECT_EQ(errorOf(decodedJPEG2000PreviewDocument(c.doc, decoder.bind())), c.message);
    EXPECT_EQ(decoder.calls, 0);
  }
  EXPECT_EQ(jpeg2000DocumentLayout(nullptr).error().message, "JPEG 2000 图像结构无效；仍可查看和修改 Tag");
}

TEST(DecodedJPEG2000PreviewDocument, decoderAnswersAreCheckedAndItsErrorsKeepTheirText) {
  const document doc = j2kDocument(monoHeader(j2kLossless, 2, 3), {"ab"});
  recordingDecoder shortByOne;
  shortByOne.sizeChange = -1;
  EXPECT_EQ(errorOf(decodedJPEG2000PreviewDocument(doc, shortByOne.bind())),
            "JPEG 2000 解码像素长度与图像结构不匹配；仍可查看和修改 Tag");
  const jpeg2000FrameDecoder failing = [](std::string_view, const jpeg2000Layout&) -> Result<std::string> {
    return std::unexpected(Error{jpeg2000MissingMessage});
  };
  EXPECT_EQ(errorOf(decodedJPEG2000PreviewDocument(doc, failing)), std::string(jpeg2000MissingMessage) + suffix);
}

std::uint32_t seenRows = 0, seenBitsStored = 0, seenRepresentation = 0;
std::size_t seenOutput = 0;
std::int32_t nextResult = 0;
std::int32_t fakeCall(const std::uint8_t*, std::size_t, std::uint8_t* out, std::size_t outLength, std::uint32_t rows,
                      std::uint32_t, std::uint32_t, std::uint32_t bitsStored, std::uint32_t,
                      std::uint32_t representation) {
  seenRows = rows;
  seenBitsStored = bitsStored;
  seenRepresentation = representation;
  seenOutput = outLength;
  if (outLength) out[0] = 9;
  return nextResult;
}

TEST(RunJPEG2000Decoder, passesOneFrameBufferAndTreatsEveryFailureAlike) {
  const jpeg2000Layout layout{3, 5, 1, 16, 12, 11, 1, "MONOCHROME1"};
  nextResult = 0;
  const auto ok = runJPEG2000Decoder(fakeCall, "cs", layout);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 30u);
  EXPECT_EQ((*ok)[0], 9);
  EXPECT_EQ(seenOutput, 30u);
  EXPECT_EQ(seenRows, 3u);
  EXPECT_EQ(seenBitsStored, 12u);
  EXPECT_EQ(seenRepresentation, 1u);
  for (std::int32_t result : {1, 2, 3, 4, 5, 6, -1}) {
    nextResult = result;
    EXPECT_EQ(runJPEG2000Decoder(fakeCall, "cs", layout).error().message,
              "JPEG 2000 图像解码未通过：编码、像素结构或尺寸不匹配")
        << result;
  }
  nextResult = 0;
  seenOutput = 99;
  for (const jpeg2000Layout& bad :
       {jpeg2000Layout{0, 5, 1, 16, 12, 11, 0, ""}, jpeg2000Layout{3, 5, 3, 8, 8, 7, 0, ""},
        jpeg2000Layout{3, 5, 1, 16, 12, 10, 0, ""}, jpeg2000Layout{8192, 8192, 1, 8, 8, 7, 0, ""}}) {
    EXPECT_EQ(runJPEG2000Decoder(fakeCall, "cs", bad).error().message, "JPEG 2000 图像结构无效或超出快速预览范围");
  }
  EXPECT_EQ(runJPEG2000Decoder(fakeCall, "", layout).error().message, "JPEG 2000 图像结构无效或超出快速预览范围");
  EXPECT_EQ(seenOutput, 99u) << "the library is not called for a refused layout";
}

// The real decoder library of this build, when it was built.
std::optional<jpeg2000FrameDecoder> buildsDecoder() {
  const std::string path = std::string(SELVANE_BUILD_DIR) + "/resources/linux-amd64/libj2kbridge.so";
  if (!std::filesystem::is_regular_file(path)) return std::nullopt;
  const auto library = loadJPEG2000Library(path);
  EXPECT_TRUE(library) << library.error().message;
  if (!library) return std::nullopt;
  return [call = library->call](std::string_view c, const jpeg2000Layout& l) { return runJPEG2000Decoder(call, c, l); };
}

TEST(JPEG2000Fixtures, previewLikeTheirSources) {
  const auto decoder = buildsDecoder();
  if (!decoder) GTEST_SKIP() << "libj2kbridge was not built";
  const jpeg2000FrameDecoder& decode = *decoder;
  const struct {
    const char* compressed;
    const char* source;
    int tolerance;
  } cases[] = {{"j2k_mono8.dcm", "mono8.dcm", 0},
               {"j2k_mono12.dcm", "mono12.dcm", 0},
               {"j2k_lossy_mono8.dcm", "mono8.dcm", 24},
               {"j2k_lossy_mono12.dcm", "mono12.dcm", 24 * 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compressed);
    const auto doc = readDocument(compressedFixture(c.compressed)).doc;
    const auto source = readDocument(compressedFixture(c.source)).doc;
    ASSERT_TRUE(doc && source);
    const auto decoded = decodedJPEG2000PreviewDocument(*doc, decode);
    ASSERT_TRUE(decoded) << decoded.error().message;
    const auto got = decoded->rawValue(pixelDataTag).value();
    const auto want = source->rawValue(pixelDataTag).value();
    ASSERT_EQ(got.size(), want.size());
    const std::size_t bytes = *source->unsignedShort(bitsAllocatedTag) / 8;
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); i += bytes) {
      auto sample = [&](std::string_view v) {
        int s = static_cast<unsigned char>(v[i]);
        if (bytes == 2) s |= static_cast<unsigned char>(v[i + 1]) << 8;
        return s;
      };
      worst = std::max(worst, std::abs(sample(got) - sample(want)));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

// An odd codestream in an even fragment ends EOC and one pad byte: 00 as the fixture was made, or
// FF as some encoders write it, also after a last tile-part that runs to the end (Psot 0). Each
// shows the same frame; any other byte there is the library's refusal.
TEST(JPEG2000Fixtures, aPadByteAfterTheCodestreamShowsTheSameFrame) {
  const auto decoder = buildsDecoder();
  if (!decoder) GTEST_SKIP() << "libj2kbridge was not built";
  const auto original = readDocument(compressedFixture("j2k_lossy_mono8.dcm")).doc;
  ASSERT_TRUE(original);
  const auto fragments = pixelFragments(original->rawValue(pixelDataTag).value());
  ASSERT_TRUE(fragments && fragments->fragments.size() == 1);
  const std::string fragment(fragments->fragments[0]);
  ASSERT_EQ(fragment.substr(fragment.size() - 3), std::string("\xFF\xD9\x00", 3)) << "an odd codestream, padded";
  const auto shown = decodedJPEG2000PreviewDocument(*original, *decoder);
  ASSERT_TRUE(shown) << shown.error().message;
  const auto frame = std::string(shown->rawValue(pixelDataTag).value());

  // The one tile-part's SOT follows the main header's segments.
  std::size_t sot = 45;
  while (fragment.compare(sot, 2, "\xFF\x90") != 0) {
    sot += 2 + (std::size_t{static_cast<unsigned char>(fragment[sot + 2])} << 8 |
                static_cast<unsigned char>(fragment[sot + 3]));
    ASSERT_LT(sot + 12, fragment.size());
  }
  const struct {
    const char* what;
    char pad;
    bool psotZero, shows;
  } cases[] = {
      {"FF", '\xFF', false, true},  {"00, Psot 0", '\x00', true, true},  {"FF, Psot 0", '\xFF', true, true},
      {"01", '\x01', false, false}, {"01, Psot 0", '\x01', true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string padded = fragment;
    padded.back() = c.pad;
    if (c.psotZero) padded.replace(sot + 6, 4, std::string(4, '\0'));
    document doc = *original;
    setValue(doc, pixelDataTag, item("") + item(padded) + sequenceDelimiter());
    const auto decoded = decodedJPEG2000PreviewDocument(doc, *decoder);
    if (c.shows) {
      ASSERT_TRUE(decoded) << decoded.error().message;
      EXPECT_EQ(decoded->rawValue(pixelDataTag).value(), frame);
    } else {
      EXPECT_EQ(errorOf(decoded), std::string("JPEG 2000 图像解码未通过：编码、像素结构或尺寸不匹配") + suffix);
    }
  }
}

}  // namespace
}  // namespace dicomcore
