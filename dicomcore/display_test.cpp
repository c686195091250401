#include "display.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "dicomcore/dicomcore.h"
#include "tags.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

struct textCase {
  const char* name;
  std::string value;
  std::string vr;
  std::string charset;
  std::string text;
  bool truncated;
  bool decoded;
};

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

const std::string marker = "…（值过长，已截断）";

TEST(DisplayText, EveryCharacterSetAndBoundary) {
  const std::string hex32 = repeat("C0", 32);
  const std::vector<textCase> cases = {
      {"trailing blank removed", "ABC ", "LO", "", "ABC", false, true},
      {"UI trailing NUL removed", "1.2.3\0"s, "UI", "", "1.2.3", false, true},
      {"LO keeps a trailing NUL", "AB\0"s, "LO", "", "AB\0"s, false, true},
      {"leading blanks stay", "  A", "SH", "", "  A", false, true},
      {"ISO_IR 6 is ASCII", "Doe^John", "PN", "ISO_IR 6", "Doe^John", false, true},
      {"ISO 2022 IR 6 is ASCII", "Doe", "PN", "ISO 2022 IR 6", "Doe", false, true},
      {"Latin-1 letters", "\xC0\xE8", "PN", "ISO_IR 100", "\xC3\x80\xC3\xA8", false, true},
      {"high bytes without a character set", "\xC0\xE8", "PN", "", "非 ASCII 原始文本 · 2 字节 · C0E8", false, false},
      {"UTF-8", "\xE5\xBC\xA0\xE4\xB8\x89", "PN", "ISO_IR 192", "张三", false, true},
      {"invalid UTF-8", "\xC3\x28", "LO", "ISO_IR 192", "无效 UTF-8 原始文本 · 2 字节 · C328", false, false},
      {"overlong UTF-8", "\xC0\xAF", "LO", "ISO_IR 192", "无效 UTF-8 原始文本 · 2 字节 · C0AF", false, false},
      {"UTF-8 surrogate", "\xED\xA0\x80", "LO", "ISO_IR 192", "无效 UTF-8 原始文本 · 3 字节 · EDA080", false, false},
      {"CS ignores the character set", "\x80", "CS", "ISO_IR 192", "非 ASCII 原始文本 · 1 字节 · 80", false, false},
      {"GBK text", "\xD5\xC5\xC8\xFD", "PN", "GBK", "张三", false, true},
      {"GBK 0x80 is the euro sign in glibc", "\x80", "LO", "GBK", "€", false, true},
      {"GBK lone lead byte", "A\x81", "LO", "GBK", "无法解码的原始文本 · 2 字节 · 4181", false, false},
      {"GBK invalid trail byte", "\xA2\xE3", "LO", "GBK", "无法解码的原始文本 · 2 字节 · A2E3", false, false},
      {"GB18030 four-byte", "\x81\x30\x81\x30", "LO", "GB18030", "\xC2\x80", false, true},
      {"GB18030 0x80", "\x80", "LO", "GB18030", "无法解码的原始文本 · 1 字节 · 80", false, false},
      {"GB18030 lone lead byte", "\xD5", "LO", "GB18030", "无法解码的原始文本 · 1 字节 · D5", false, false},
      {"GB18030 that encodes back differently", "\x95\x32\x90\x31", "LO", "GB18030",
       "无法无损解码的原始文本 · 4 字节 · 95329031", false, false},
      {"decode error wins over a lossy chunk", "\x95\x32\x90\x31\x80", "LO", "GB18030",
       "无法解码的原始文本 · 5 字节 · 9532903180", false, false},
      {"two-valued set unsupported", "ABC", "LO", "ISO 2022 IR 6\\ISO 2022 IR 58",
       "未支持字符集的原始文本 · 3 字节 · 414243", false, false},
      {"ISO_IR 144 unsupported", "AB", "LO", "ISO_IR 144", "未支持字符集的原始文本 · 2 字节 · 4142", false, false},
      {"unsupported set does not apply to DA", "20240101", "DA", "ISO_IR 144", "20240101", false, true},
      {"fallback keeps the untrimmed value", "\xC0 ", "LO", "", "非 ASCII 原始文本 · 2 字节 · C020", false, false},
      {"32 undecodable bytes shown whole", std::string(32, '\xC0'), "LO", "", "非 ASCII 原始文本 · 32 字节 · " + hex32,
       false, false},
      {"33 undecodable bytes cut", std::string(33, '\xC0'), "LO", "", "非 ASCII 原始文本 · 33 字节 · " + hex32 + "…",
       true, false},
      {"16384 characters whole", repeat("\xC3\xA9", 16384), "UT", "ISO_IR 192", repeat("\xC3\xA9", 16384), false, true},
      {"16385 characters cut", repeat("\xC3\xA9", 16385), "UT", "ISO_IR 192", repeat("\xC3\xA9", 16384) + marker, true,
       true},
      {"16385 Latin-1 characters cut", std::string(16385, '\xE9'), "UT", "ISO_IR 100",
       repeat("\xC3\xA9", 16384) + marker, true, true},
      {"16385 GBK characters cut", repeat("\xD5\xC5", 16385), "UT", "GBK", repeat("张", 16384) + marker, true, true},
      {"empty value", "", "LO", "GBK", "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = inspectDecodedTextValue(c.value, c.vr, c.charset);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.truncated, c.truncated);
    EXPECT_EQ(got.decoded, c.decoded);
    const auto plain = inspectTextValue(c.value, c.vr, c.charset);
    EXPECT_EQ(plain.text, c.text);
    EXPECT_EQ(plain.truncated, c.truncated);
    std::string scratch;
    EXPECT_EQ(inspectTextView(c.value, c.vr, c.charset, scratch), c.text);
  }
  // A plain value is its own bytes, in every set that holds ASCII as itself.
  const std::string value = "DOE^JOHN ";
  for (const char* set : {"", "ISO_IR 6", "ISO_IR 100", "ISO_IR 192", "GB18030", "GBK"}) {
    std::string scratch;
    const std::string_view shown = inspectTextView(value, "PN", set, scratch);
    EXPECT_EQ(shown, "DOE^JOHN") << set;
    EXPECT_EQ(shown.data(), value.data()) << set;
  }
}

// A value much longer than a chunk of the decoder: characters split across chunk edges must be
// carried over, and a fault far behind the shown part must still be found.
TEST(DisplayText, LongValuesDecodeAcrossChunks) {
  std::string gbk = "A" + repeat("\xD5\xC5", 200000);
  auto got = inspectDecodedTextValue(gbk, "UT", "GBK");
  EXPECT_TRUE(got.decoded);
  EXPECT_TRUE(got.truncated);
  EXPECT_EQ(got.text, "A" + repeat("张", 16383) + marker);

  gbk += "\x81";
  got = inspectDecodedTextValue(gbk, "UT", "GBK");
  EXPECT_FALSE(got.decoded);
  EXPECT_TRUE(got.text.starts_with("无法解码的原始文本 · 400002 字节 · 41D5C5"));
}

TEST(DisplayText, RawFallbackOfEmptyValue) {
  const auto got = rawTextFallback("", "无法确定数值符号");
  EXPECT_EQ(got.text, "无法确定数值符号 · 0 字节 · ");
  EXPECT_FALSE(got.truncated);
}

TEST(DisplayFloat, ShortestRoundTripWithExponentRange) {
  const std::vector<std::pair<double, std::string>> cases = {
      {1234567.0, "1.234567e+06"},
      {0.0001, "0.0001"},
      {123456.0, "123456"},
      {0.00001, "1e-05"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {1e21, "1e+21"},
      {100.0, "100"},
      {0.1, "0.1"},
      {-0.000123, "-0.000123"},
      {1.5e-300, "1.5e-300"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(formatFloat(value), text) << value;
}

parsedElement typed(enum parsedElement::kind kind, std::string vr = "OB", tagNumber tag = 0x00091010) {
  parsedElement e;
  e.tag = tag;
  e.vr = std::move(vr);
  e.kind = kind;
  return e;
}

TEST(DisplayTyped, EveryKindOfParserValue) {
  const std::string bytes33(33, '\x01');
  const std::vector<std::uint16_t> us = {1, 65535};
  const std::vector<std::int32_t> sl = {-7, 2147483647};
  const std::vector<double> fd = {1234567.0, 0.5};
  const std::vector<float> fl = {0.25f};
  const std::vector<std::uint16_t> manyUS(10000, 1);  // "1\1\..." is 19,999 characters

  struct row {
    const char* name;
    parsedElement element;
    std::string text;
    bool truncated;
  };
  std::vector<row> rows;
  auto add = [&](const char* name, parsedElement e, std::string text, bool truncated) {
    rows.push_back({name, std::move(e), std::move(text), truncated});
  };
  {
    auto e = typed(parsedElement::kind::bytes, "OB", pixelDataTag);
    e.length = 4096;
    add("pixel data by tag", e, "像素数据 · 4096 字节（不展开）", false);
  }
  {
    auto e = typed(parsedElement::kind::pixelData, "OW");
    e.length = 10;
    add("pixel data by kind", e, "像素数据 · 10 字节（不展开）", false);
  }
  {
    auto e = typed(parsedElement::kind::texts, "SV");
    e.texts = "A\\B";
    add("texts", e, "A\\B", false);
  }
  {
    auto e = typed(parsedElement::kind::texts, "UV");
    e.texts = "\xFF\x00\x01"sv;
    add("texts that are not UTF-8", e, "非 UTF-8 文本 · 3 字节 · FF0001", false);
  }
  {
    auto e = typed(parsedElement::kind::texts, "SV");
    static const std::string long33(33, '\xFF');
    e.texts = long33;
    add("long non-UTF-8 texts", e, "非 UTF-8 文本 · 33 字节 · " + repeat("FF", 32), true);
  }
  add("empty bytes", typed(parsedElement::kind::bytes), "二进制 · 0 字节", false);
  {
    auto e = typed(parsedElement::kind::bytes);
    e.bytes = std::string_view(bytes33).substr(0, 32);
    add("32 bytes", e, "二进制 · 32 字节 · " + repeat("01", 32), false);
    e.bytes = bytes33;
    add("33 bytes", e, "二进制 · 33 字节 · " + repeat("01", 32) + "…", true);
  }
  {
    auto e = typed(parsedElement::kind::integers, "US");
    e.integers = std::span<const std::uint16_t>(us);
    add("unsigned", e, "1\\65535", false);
    e.integers = std::span<const std::int32_t>(sl);
    add("signed", e, "-7\\2147483647", false);
    e.integers = std::span<const std::uint16_t>(manyUS);
    add("long integer list cut", e, repeat("1\\", 8192) + marker, true);
  }
  {
    auto e = typed(parsedElement::kind::floats, "FD");
    e.floats = std::span<const double>(fd);
    add("doubles", e, "1.234567e+06\\0.5", false);
    e.floats = std::span<const float>(fl);
    add("floats", e, "0.25", false);
  }
  {
    auto e = typed(parsedElement::kind::other, "SQ");
    e.length = 0xFFFFFFFFu;
    add("anything else", e, "SQ · 4294967295 字节（不展开）", false);
  }
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = tagDisplayValue(r.element);
    EXPECT_EQ(got.text, r.text);
    EXPECT_EQ(got.truncated, r.truncated);
  }
}

// Binary data is summarised by its VR even when the parser hands its bytes over as text and the
// bytes are valid UTF-8.
TEST(DisplayTyped, BinaryVRsAreSummarisedWhateverTheKind) {
  const std::string utf8 =
      "\xE5\xBC\xA0\xE4\xB8\x89"
      "AB";  // "张三AB": valid UTF-8
  for (const char* vr : {"OB", "OD", "OF", "OL", "OV", "OW", "UN"}) {
    SCOPED_TRACE(vr);
    EXPECT_TRUE(binaryVR(vr));
    for (const auto kind : {parsedElement::kind::texts, parsedElement::kind::bytes}) {
      auto e = typed(kind, vr);
      e.texts = e.bytes = utf8;
      const auto got = tagDisplayValue(e);
      EXPECT_EQ(got.text, "二进制 · 8 字节 · E5BCA0E4B8894142");
      EXPECT_FALSE(got.truncated);
    }
  }
  for (const char* vr : {"LO", "UT", "SV", "UV", "US", "FD", "SQ", "ox", ""}) EXPECT_FALSE(binaryVR(vr)) << vr;
}

// The listing of real files: every binary VR, overlay data (60xx,3000), curve data and pixel
// data, all holding bytes that are valid UTF-8, explicitly and implicitly encoded.
TEST(DisplayFile, BinaryElementsOfAFileAreNeverText) {
  using dicomtest::explicitElement;
  using dicomtest::implicitElement;
  const std::string utf8 =
      "\xE5\xBC\xA0\xE4\xB8\x89"
      "ABCDEFGHIJ";  // 16 bytes, "张三ABCDEFGHIJ"
  const std::string summary = "二进制 · 16 字节 · E5BCA0E4B8894142434445464748494A";
  struct row {
    std::uint32_t tag;
    const char* vr;  // as written; empty for an implicit element
    std::string shown;
  };
  const std::vector<row> explicitRows = {
      {0x00091001, "OB", summary},
      {0x00091002, "OD", summary},
      {0x00091003, "OF", summary},
      {0x00091004, "OL", summary},
      {0x00091005, "OV", summary},
      {0x00091006, "OW", summary},
      {0x00091007, "UN", summary},
      {0x50003000, "OW", summary},
      {0x60003000, "OW", summary},
      {0x60023000, "OB", summary},
      {pixelDataTag, "OW", "像素数据 · 16 字节（不展开）"},
  };
  const std::vector<row> implicitRows = {
      {0x00091001, "", summary},
      {0x50003000, "", summary},
      {0x60003000, "", summary},
      {0x601E3000, "", summary},
      {pixelDataTag, "", "像素数据 · 16 字节（不展开）"},
  };
  dicomtest::tempFolder dir;
  for (const bool implicit : {false, true}) {
    SCOPED_TRACE(implicit ? "implicit" : "explicit");
    const auto& rows = implicit ? implicitRows : explicitRows;
    dicomtest::fileBuilder b(implicit ? dicomtest::implicitLE : dicomtest::explicitLE);
    b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.4").text(0x00080018, "UI", "1.2.3.4");
    for (const auto& r : rows) b.add(implicit ? implicitElement(r.tag, utf8) : explicitElement(r.tag, r.vr, utf8));
    const auto listing = InspectFile(dir.write(implicit ? "implicit.dcm" : "explicit.dcm", b.build()));
    ASSERT_TRUE(listing) << listing.error().message;
    for (const auto& r : rows) {
      const std::string tag = tagText(r.tag);
      SCOPED_TRACE(tag);
      const TagValue* found = nullptr;
      for (const auto& shown : listing->Rows) {
        if (shown.Tag == tag) found = &shown;
      }
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Value, r.shown);
      EXPECT_FALSE(found->Truncated);
    }
  }
}

}  // namespace
}  // namespace dicomcore
