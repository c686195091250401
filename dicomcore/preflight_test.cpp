// Structural preflight and the raw walkers: every limit just under and just over, message for message.
#include "preflight.h"

#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "tags.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

// Maps success to "(accepted)", so accepted and refused cases can be compared in one EXPECT_EQ.
template <class T>
std::string errorOf(const Result<T>& r) {
  return r ? std::string("(accepted)") : r.error().message;
}

// The value of an encapsulated Pixel Data element (items and delimiter), without its header.
std::string fragments(std::string_view offsetTable, const std::vector<std::string>& items) {
  // Drops the 12-byte explicit OB header (tag 4, VR 2, reserved 2, length 4), leaving just the
  // items and the delimiter.
  return encapsulatedPixelData(items, offsetTable).substr(12);
}

// Each row hits one refusal in encapsulatedEnd. "offset table only" reaches the delimiter with
// count 1; the substr(0, 18) rows keep the empty table (8 bytes) and the "ab" fragment (10 bytes)
// and then append a bad tail.
TEST(EncapsulatedEnd, checksOffsetTableFragmentsAndDelimiter) {
  const std::string bot4(4, '\0');
  struct row {
    const char* name;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"offset table only", fragments({}, {}), "封装 PixelData 缺少偏移表或像素片段"},
      {"nothing at all", sequenceDelimiter(), "封装 PixelData 缺少偏移表或像素片段"},
      {"delimiter with a length", fragments({}, {"ab"}).substr(0, 18) + sequenceDelimiter(2) + "xx",
       "封装 PixelData 缺少偏移表或像素片段"},
      {"offset table of 6 bytes", fragments("123456", {"ab"}), "封装 PixelData 偏移表或片段为空或无效"},
      {"empty fragment", fragments({}, {"ab", ""}), "封装 PixelData 偏移表或片段为空或无效"},
      {"odd fragment", fragments({}, {"abc"}), "封装 PixelData 片段长度或边界无效"},
      {"item delimiter among fragments", fragments({}, {"ab"}).substr(0, 18) + itemDelimiter() + sequenceDelimiter(),
       "封装 PixelData 片段长度或边界无效"},
      {"undefined fragment", tagBytes(itemTag) + le32(0) + tagBytes(itemTag) + le32(undefined) + sequenceDelimiter(),
       "封装 PixelData 片段长度或边界无效"},
      {"fragment past the end", tagBytes(itemTag) + le32(0) + tagBytes(itemTag) + le32(4) + "ab",
       "封装 PixelData 片段长度或边界无效"},
      {"no delimiter", fragments({}, {"ab"}).substr(0, 18), "封装 PixelData 被截断或缺少结束符"},
      {"cut delimiter", fragments({}, {"ab"}).substr(0, 22), "封装 PixelData 被截断或缺少结束符"},
  };
  for (const auto& r : rows) EXPECT_EQ(errorOf(encapsulatedEnd(r.bytes, 0)), r.message) << r.name;

  const std::string ok = fragments({}, {"ab"});
  EXPECT_EQ(encapsulatedEnd(ok, 0), ok.size());
  // Start 3, then table header 8 + 4-byte table + "ab" item 10 + "cdef" item 12 + delimiter 8 =
  // 45; the "tail" behind it is ignored.
  EXPECT_EQ(encapsulatedEnd("xyz" + fragments(bot4, {"ab", "cdef"}) + "tail", 3), 3 + 8 + 4 + 10 + 12 + 8);
  // A start past the end trips the pos > size guard rather than wrapping.
  EXPECT_EQ(errorOf(encapsulatedEnd(ok, ok.size() + 1)), "封装 PixelData 被截断或缺少结束符");
}

// The offset table plus 100,000 fragments makes count 100,001 = maxFragments + 1, which is still
// allowed; one more fragment fails.
TEST(EncapsulatedEnd, acceptsOneHundredThousandFragmentsAndNoMore) {
  std::string body = tagBytes(itemTag) + le32(0);
  const std::string fragment = tagBytes(itemTag) + le32(2) + "ab";
  body.reserve(body.size() + fragment.size() * (maxFragments + 1) + 8);
  for (std::uint64_t i = 0; i < maxFragments; ++i) body += fragment;
  EXPECT_TRUE(encapsulatedEnd(body + sequenceDelimiter(), 0));
  EXPECT_EQ(errorOf(encapsulatedEnd(body + fragment + sequenceDelimiter(), 0)),
            "封装 PixelData 片段数量超过 100000 个");
}

// Top-level elements as the reader would have split them; they view `bytes`.
std::vector<element> split(const std::string& bytes, bool implicit = false) {
  // Runs with topLevel false, so test data needs no transfer syntax, and the returned elements
  // view the caller's string.
  auto r = inspectRawElements(bytes, implicit, false, 0);
  EXPECT_TRUE(r) << r.error().message;
  return r ? r->elements : std::vector<element>{};
}

// Copies of one simple element are used so the test need not parse 99,998 of them. maxElements - 2
// copies plus the sequence make 99,999 at the top; each item adds one inside, giving 100,000 with
// one item and 100,001 with two.
TEST(Preflight, elementBudgetCountsEveryLevel) {
  const std::string simple = explicitElement(0x00100010, "PN", "AB");
  const auto run = [&](std::size_t items) {
    std::vector<std::string> list(items, item(explicitElement(0x00100020, "LO", "ID")));
    const std::string seq = sequence(0x00081110, list);
    std::vector<element> top(maxElements - 2, split(simple)[0]);
    top.push_back(split(seq)[0]);
    return preflightElements(top, false);
  };
  EXPECT_TRUE(run(1));  // 99,999 at the top, one inside
  EXPECT_EQ(errorOf(run(2)), "DICOM 标签数量超过 100000 个");
}

// Each empty item is 8 bytes. Two sequences of 50,000 items reach exactly maxItems; a second
// sequence of 50,001 exceeds it through the shared budget.
TEST(Preflight, itemBudgetCountsEverySequence) {
  const std::string empty = item("");
  const auto seq = [&](tagNumber tag, std::size_t n) {
    std::string body;
    body.reserve(n * 8);
    for (std::size_t i = 0; i < n; ++i) body += empty;
    return explicitElement(tag, "SQ", body);
  };
  const std::string a = seq(0x00081110, maxItems / 2);
  EXPECT_TRUE(preflightElements(split(a + seq(0x00081111, maxItems / 2)), false));
  EXPECT_EQ(errorOf(preflightElements(split(a + seq(0x00081111, maxItems / 2 + 1)), false)),
            "DICOM 序列项数量超过 100000 个");
  // Within one sequence the walker counts on its own.
  EXPECT_EQ(errorOf(inspectSequenceItems(seq(0x00081110, maxItems + 1).substr(12), false, 1)),
            "DICOM 序列项数量超过 100000 个");
}

// Wraps one PN element in `levels` nested sequences of one item each. Sequence level k is walked
// at depth k, so 64 levels pass and the 65th exceeds maxDepth.
std::string definedNesting(int levels) {
  std::string inner = explicitElement(0x00100010, "PN", "AB");
  for (int i = 0; i < levels; ++i) inner = sequence(0x00081110, {item(inner)});
  return inner;
}

// In "element cut", the PN claims 8 bytes but holds 2. In "stray bytes", 3 leftover bytes are too
// few for a header. "item past the sequence" claims 4 bytes with 2 present, and in "cut item
// header" only 4 bytes follow the item.
TEST(Preflight, refusesMalformedContentsOfSequencesAndPixelData) {
  const std::string pn = explicitElement(0x00100010, "PN", "AB");
  const std::string cut = tagBytes(0x00100010) + "PN" + le16(8) + "AB";
  struct row {
    const char* name;
    std::string bytes;
    bool implicit;
    const char* message;
  } rows[] = {
      {"64 defined levels", definedNesting(64), false, "(accepted)"},
      {"65 defined levels", definedNesting(65), false, "DICOM 序列嵌套超过 64 层"},
      {"stray delimiter in an item", sequence(0x00081110, {item(pn + sequenceDelimiter())}), false,
       "原始标签包含意外序列分隔符"},
      {"element cut inside an item", sequence(0x00081110, {item(cut)}), false, "原始标签长度无效"},
      {"stray bytes inside an item", sequence(0x00081110, {item(pn + "abc")}), false, "原始标签被截断"},
      {"item past the sequence", explicitElement(0x00081110, "SQ", tagBytes(itemTag) + le32(4) + "ab"), false,
       "原始序列项长度无效"},
      {"not an item", explicitElement(0x00081110, "SQ", pn), false, "原始序列包含无效项目"},
      {"cut item header", explicitElement(0x00081110, "SQ", item(pn) + "abcd"), false, "原始序列项被截断"},
      {"pixel data fragment in an item",
       sequence(0x00081110, {item(explicitElement(pixelDataTag, "OB", tagBytes(itemTag) + le32(0) + sequenceDelimiter(),
                                                  undefined))}),
       false, "封装 PixelData 缺少偏移表或像素片段"},
      // An undefined-length UN is a sequence in Implicit VR Little Endian whatever the file's own
      // encoding; a defined one is opaque.
      {"undefined UN walked implicitly",
       explicitElement(0x00091010, "UN", item(implicitElement(0x00100010, "AB") + "abc") + sequenceDelimiter(),
                       undefined),
       false, "原始标签被截断"},
      {"undefined UN with explicit headers inside",
       explicitElement(0x00091010, "UN", item(pn) + sequenceDelimiter(), undefined), false, "原始标签长度无效"},
      {"implicit sequence inside an undefined UN",
       explicitElement(0x00091010, "UN",
                       item(sequence(0x00081110, {item(implicitElement(0x00100010, "AB"), false)}, false, true)) +
                           sequenceDelimiter(),
                       undefined),
       false, "(accepted)"},
      {"defined UN opaque", explicitElement(0x00091010, "UN", "not a sequence"), false, "(accepted)"},
      {"implicit private undefined walked",
       implicitElement(0x00091010, item(implicitElement(0x00100010, "AB") + "abc") + sequenceDelimiter(), undefined),
       true, "原始标签被截断"},
      {"implicit private defined opaque", implicitElement(0x00091010, "not a sequence"), true, "(accepted)"},
  };
  // Each row is split with the same encoding it is preflighted with.
  for (const auto& r : rows) {
    EXPECT_EQ(errorOf(preflightElements(split(r.bytes, r.implicit), r.implicit)), r.message) << r.name;
  }
}

// The delimiter is built directly because split would refuse it while splitting.
TEST(Preflight, refusesAStrayDelimiterAmongTopLevelElements) {
  const std::string pn = explicitElement(0x00100010, "PN", "AB");
  std::vector<element> top = split(pn);
  top.push_back(ownedElement(sequenceDelimitationTag, "UN", sequenceDelimiter(), 8));
  EXPECT_EQ(errorOf(preflightElements(top, false)), "DICOM 数据集中存在意外序列分隔符");
}

TEST(Preflight, encapsulatedPixelDataMustEndWithItsValue) {
  // The element's value holds a well-formed fragment list and something behind it.
  std::string body = fragments({}, {"ab"}) + "tail";
  // The fragment list ends 4 bytes before the value does, so encapsulatedEnd succeeds but its end
  // does not match the value's size.
  element el = ownedElement(pixelDataTag, "OB", explicitElement(pixelDataTag, "OB", body, undefined), 12);
  EXPECT_EQ(errorOf(preflightElements({el}, false)), "封装 PixelData 结束位置无效");
}

TEST(InspectSequenceItems, definedAndUndefinedSequenceValues) {
  const std::string pn = explicitElement(0x00100010, "PN", "AB");
  const std::string two = item(pn) + item(pn + pn, false);
  const auto items = inspectSequenceItems(two, false, 1);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[1].size(), 2u);
  EXPECT_EQ((*items)[1][1].raw, pn);

  // A zero-length delimiter that ends the value is accepted; bytes after it, or a delimiter with a
  // length, are refused.
  EXPECT_EQ(inspectSequenceItems(two + sequenceDelimiter(), false, 1)->size(), 2u);
  EXPECT_EQ(errorOf(inspectSequenceItems(two + sequenceDelimiter() + "ab", false, 1)), "原始序列结束符无效");
  EXPECT_EQ(errorOf(inspectSequenceItems(two + sequenceDelimiter(2) + "ab", false, 1)), "原始序列结束符无效");
  EXPECT_EQ(errorOf(inspectSequenceItems(two, false, 65)), "DICOM 序列嵌套超过 64 层");
  // The depth test comes before any item is walked, so even a single item is refused at depth 65.
  EXPECT_EQ(errorOf(inspectSequenceItems(item(pn, false), false, 65)), "DICOM 序列嵌套超过 64 层");
}

TEST(InspectRawElements, topLevelFollowsTheTransferSyntax) {
  const std::string file = fileBuilder(implicitLE).text(0x00100010, "PN", "DOE").build();
  // substr(132) skips the 128-byte preamble and the "DICM" marker. Reading starts explicit, and
  // the transfer syntax switches the dataset to implicit, so the PN's VR is taken from elsewhere
  // and its value keeps its even-length padding.
  const auto all = inspectRawElements(std::string_view(file).substr(132), false, true, 0);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_TRUE(all->implicit);
  EXPECT_EQ(all->elements.back().vr, "PN");
  EXPECT_EQ(all->elements.back().value, "DOE ");

  const auto body = [](const fileBuilder& b) { return b.build().substr(132); };
  // The syntax is refused as soon as the transfer syntax element is read.
  EXPECT_EQ(errorOf(inspectRawElements(body(fileBuilder("1.2.840.10008.1.2.2")), false, true, 0)),
            "标签预览暂不支持此 DICOM 传输语法");
  EXPECT_EQ(errorOf(inspectRawElements(body(fileBuilder().withoutSyntax()), false, true, 0)), "DICOM 文件缺少传输语法");
  EXPECT_TRUE(inspectRawElements(body(fileBuilder().withoutSyntax()), false, false, 0));
  // The depth test comes first, so even an empty input is refused at depth 65.
  EXPECT_EQ(errorOf(inspectRawElements("", false, false, 65)), "标签序列嵌套过深");
  // Undefined-length Pixel Data is walked as fragments at any level, whatever the syntax.
  const std::string pixel = encapsulatedPixelData({"ab"});
  // At depth 3, without any transfer syntax, the whole encapsulated element is kept as one raw
  // element.
  EXPECT_EQ(inspectRawElements(pixel, false, false, 3)->elements.at(0).raw, pixel);
}

// Each empty LO takes 8 bytes; exactly maxElements in one list pass, and one more fails before it
// is read.
TEST(InspectRawElements, elementLimitPerList) {
  const std::string zero = explicitElement(0x00091010, "LO", "");
  std::string many;
  many.reserve(zero.size() * (maxElements + 1));
  for (std::uint64_t i = 0; i < maxElements; ++i) many += zero;
  EXPECT_EQ(inspectRawElements(many, false, false, 0)->elements.size(), maxElements);
  EXPECT_EQ(errorOf(inspectRawElements(many + zero, false, false, 0)), "DICOM 标签数量超过 100000 个");
}

}  // namespace
}  // namespace dicomcore
