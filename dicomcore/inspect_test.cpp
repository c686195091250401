/*
 * Tests the tag listing in two ways: through inspectContent on files built in memory, and through
 * InspectFile on files in a temporary folder. Rows are compared without the file meta group, by
 * path, VR, shown value and depth. The cases cover nesting and inherited character sets,
 * undefined-length UN sequences, private creators in both encodings, and pixel data, numbers, AT
 * and byte values. They also cover the US/SS choice by Pixel Representation, disagreements between
 * the two readings, structural limits, and refusal of paths and files that are not regular DICOM
 * files.
 */
#include "inspect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "document.h"
#include "odd_files.h"
#include "tags.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;
using namespace std::string_literals;

// Keyword and Truncated are left out of the comparison; tests check them on the full rows where
// they matter.
struct shownRow {
  std::string path, vr, value;
  int depth;
  bool operator==(const shownRow&) const = default;
};

// Lets gtest print a differing row readably.
std::ostream& operator<<(std::ostream& os, const shownRow& r) {
  return os << r.path << " " << r.vr << " [" << r.value << "] " << r.depth;
}

// The rows behind the file meta group.
std::vector<shownRow> bodyRows(const TagPreview& preview) {
  // Meta rows are recognised by their tag text starting with group 0002.
  std::vector<shownRow> out;
  for (const auto& r : preview.Rows) {
    if (r.Tag.starts_with("0002")) continue;
    out.push_back({r.Path, r.VR, r.Value, r.Depth});
  }
  return out;
}

// Goes straight to the bytes, skipping InspectFile's path and file steps.
Result<TagPreview> inspect(const fileBuilder& file) { return inspectContent(file.build()); }

// The body rows of a file that must list.
std::vector<shownRow> listed(const fileBuilder& file) {
  // A failed listing is reported and yields no rows, so the caller's comparison fails too.
  const auto preview = inspect(file);
  if (!preview) {
    ADD_FAILURE() << preview.error().message;
    return {};
  }
  return bodyRows(*preview);
}

std::string expectError(const Result<TagPreview>& result) {
  // A fixed marker for success, so EXPECT_EQ on the message shows a readable mismatch.
  return result ? std::string("(no error)") : result.error().message;
}

TEST(InspectRows, NestedItemsEmptySequenceAndInheritedCharacterSet) {
  const std::string innerA = explicitElement(0x00100020, "LO", "A ");
  const std::string innerB = explicitElement(0x00100020, "LO", "B ");
  const std::string item1 = explicitElement(0x00081150, "UI", padded("1.2", "UI")) +
                            sequence(0x00400275, {item(innerA, false), item(innerB, false)}, false);
  const std::string item2 =
      explicitElement(charsetTag, "CS", "ISO_IR 192") + explicitElement(0x00100010, "PN", "\xE5\xBC\xA0 ");
  fileBuilder file;
  file.text(charsetTag, "CS", "ISO_IR 100")
      .add(sequence(0x00081115, {item(item1), item(item2)}))
      .add(explicitElement(0x00100010, "PN", "\xC0\xE8"))
      .add(sequence(0x00400260, {}));
  const auto preview = inspect(file);
  ASSERT_TRUE(preview) << preview.error().message;
  // Values lose their trailing padding, nested items gain depth and an indexed path, and an empty
  // sequence still gets its own row with 0 items.
  const std::vector<shownRow> want = {
      {"00080005", "CS", "ISO_IR 100", 0},
      {"00081115", "SQ", "Sequence · 2 项", 0},
      {"00081115[1]/00081150", "UI", "1.2", 1},
      {"00081115[1]/00400275", "SQ", "Sequence · 2 项", 1},
      {"00081115[1]/00400275[1]/00100020", "LO", "A", 2},
      {"00081115[1]/00400275[2]/00100020", "LO", "B", 2},
      {"00081115[2]/00080005", "CS", "ISO_IR 192", 1},
      {"00081115[2]/00100010", "PN", "张", 1},
      // The item's own character set ends with the item.
      {"00100010", "PN", "\xC3\x80\xC3\xA8", 0},
      {"00400260", "SQ", "Sequence · 0 项", 0},
  };
  EXPECT_EQ(bodyRows(*preview), want);
  // The meta group comes first, led by its group length.
  EXPECT_EQ(preview->Rows.front().Tag, "00020000");
  EXPECT_EQ(preview->Rows.front().Keyword, "FileMetaInformationGroupLength");
  for (const auto& r : preview->Rows) EXPECT_FALSE(r.Truncated) << r.Path;
}

TEST(InspectRows, UndefinedLengthUNListsItsImplicitSequenceInAnyFile) {
  // The same undefined-length UN sequence is listed with its implicitly read items, three levels
  // deep, whether the file is explicit or encapsulated.
  const std::vector<shownRow> want = {
      {"00080060", "CS", "CT", 0},
      {"00090010", "LO", "SELVANE PRIVATE", 0},
      {"00091010", "SQ", "Sequence · 2 项", 0},
      {"00091010[1]/00080100", "SH", "CODE1", 1},
      {"00091010[1]/00081115", "SQ", "Sequence · 1 项", 1},
      {"00091010[1]/00081115[1]/0008114A", "SQ", "Sequence · 2 项", 2},
      {"00091010[1]/00081115[1]/0008114A[1]/00081150", "UI", "1.2.840", 3},
      {"00091010[1]/00081115[1]/0008114A[1]/00081155", "UI", "1.2.3.9", 3},
      {"00091010[1]/00081115[1]/0008114A[2]/00081150", "UI", "1.2.840", 3},
      {"00091010[1]/00081115[1]/0008114A[2]/00081155", "UI", "1.2.3.9", 3},
      {"00091010[1]/00081115[1]/0020000E", "UI", "1.2.3.8", 2},
      {"00091010[1]/00280010", "US", "512", 1},
      {"00091010[2]/00080100", "SH", "CODE2", 1},
      {"00100010", "PN", "DOE^JOHN", 0},
  };
  for (const char* syntax : {explicitLE, jpegLossless}) {
    const auto preview = inspectContent(unSequenceFile(syntax));
    ASSERT_TRUE(preview) << syntax << ": " << preview.error().message;
    auto rows = bodyRows(*preview);
    if (syntax == jpegLossless) {
      ASSERT_FALSE(rows.empty());
      // With JPEG the pixel data row is the last one, and the only row the explicit file lacks.
      EXPECT_EQ(rows.back(), (shownRow{"7FE00010", "OB", "像素数据 · 26 字节（不展开）", 0}));
      rows.pop_back();
    }
    EXPECT_EQ(rows, want) << syntax;
  }
}

// Private blocks as a CT scanner writes them: a creator, its data, and a creator inside an item.
std::string privateBlocks(const char* syntax) {
  fileBuilder b(syntax);
  const bool implicit = b.implicit();
  // Picks the element encoding from the syntax, so both files carry the same content.
  const auto encoded = [&](std::uint32_t tag, std::string_view vr, std::string_view value) {
    return implicit ? implicitElement(tag, value) : explicitElement(tag, vr, value);
  };
  b.text(charsetTag, "CS", "ISO_IR 100")
      .add(sequence(0x00081115, {item(encoded(0x002900FF, "LO", "SIEMENS CSA\xC9"))}, true, implicit))
      .add(encoded(0x00090010, "LO", "GEMS_IDEN_01"))
      .add(encoded(0x00091001, "UN", "CT01"))
      .add(encoded(0x00100010, "PN", "Buc^J\xE9r\xF4me"));
  return b.build();
}

TEST(InspectRows, PrivateCreatorsAreLOTextInEverySyntax) {
  // In both encodings the creators show as LO text and the UN element as a hex byte dump.
  const std::vector<shownRow> want = {
      {"00080005", "CS", "ISO_IR 100", 0},
      {"00081115", "SQ", "Sequence · 1 项", 0},
      {"00081115[1]/002900FF", "LO", "SIEMENS CSAÉ", 1},
      {"00090010", "LO", "GEMS_IDEN_01", 0},
      {"00091001", "UN", "二进制 · 4 字节 · 43543031", 0},
      {"00100010", "PN", "Buc^Jérôme", 0},
  };
  for (const char* syntax : {implicitLE, explicitLE}) {
    const auto preview = inspectContent(privateBlocks(syntax));
    ASSERT_TRUE(preview) << syntax << ": " << preview.error().message;
    EXPECT_EQ(bodyRows(*preview), want) << syntax;
  }
}

TEST(InspectRows, PixelDataNumbersAttributeTagsAndBytes) {
  const std::string fragment = "\xFF\xD8\xFF\xD9";
  fileBuilder jpeg(jpegBaseline);
  // A one-fragment encapsulated pixel data element, of which only the total stored size is shown.
  jpeg.us(rowsTag, 512).add(encapsulatedPixelData({fragment}));
  auto preview = inspect(jpeg);
  ASSERT_TRUE(preview) << preview.error().message;
  auto rows = bodyRows(*preview);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (shownRow{"00280010", "US", "512", 0}));
  // Offset table item, one fragment and the delimiter: 8 + 12 + 8 bytes.
  EXPECT_EQ(rows[1], (shownRow{"7FE00010", "OB", "像素数据 · 28 字节（不展开）", 0}));

  const std::string bigPixels(5000, '\x7F');
  double fd = 1234567.0;
  fileBuilder native;
  // Above DCMTK's read limit, so the value is fetched later through the stream's factory.
  std::string deferred(5000, '\xAB');
  // The first 32 bytes count up from 0, so the hex prefix shown before the cut is predictable.
  for (int i = 0; i < 32; ++i) deferred[static_cast<std::size_t>(i)] = static_cast<char>(i);
  native.add(explicitElement(0x00091010, "OB", deferred))
      .add(explicitElement(0x00189087, "FD", std::string(reinterpret_cast<const char*>(&fd), 8)))
      .add(explicitElement(0x00280009, "AT", "\x10\x00\x10\x00\x08\x00\x18\x00"s))
      .add(explicitElement(pixelDataTag, "OW", bigPixels));
  preview = inspect(native);
  ASSERT_TRUE(preview) << preview.error().message;
  rows = bodyRows(*preview);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (shownRow{"00091010", "OB",
                               "二进制 · 5000 字节 · 000102030405060708090A0B0C0D0E0F"
                               "101112131415161718191A1B1C1D1E1F…",
                               0}));
  // The fourth row from the end is the OB dump, marked truncated since its hex stops after 32
  // bytes.
  EXPECT_TRUE(preview->Rows[preview->Rows.size() - 4].Truncated);
  EXPECT_EQ(rows[1], (shownRow{"00189087", "FD", "1.234567e+06", 0}));
  EXPECT_EQ(rows[2], (shownRow{"00280009", "AT", "(0010,0010)\\(0008,0018)", 0}));
  EXPECT_EQ(rows[3], (shownRow{"7FE00010", "OW", "像素数据 · 5000 字节（不展开）", 0}));
  // Pixel data shows only its size, so it is never truncated.
  EXPECT_FALSE(preview->Rows.back().Truncated);

  fileBuilder badAT;
  // Six bytes are not a whole number of tags, so the listing fails.
  badAT.add(explicitElement(0x00280009, "AT", "\x10\x00\x10\x00\x08\x00"s));
  EXPECT_EQ(expectError(inspect(badAT)), "AT 标签值长度无效");
}

// Implicit files leave US or SS to the Pixel Representation in scope, which an item may change
// for itself and the items below it.
TEST(InspectRows, SignedOrUnsignedByPixelRepresentationInImplicitFiles) {
  // Three 16-bit values with 0x8000 in the middle, the only descriptor value that follows the
  // sign.
  const std::string lut = "\x00\x00\x00\x80\x10\x00"s;
  struct scenario {
    const char* name;
    std::optional<std::uint16_t> pixelRepresentation;
    shownRow smallest;
    shownRow descriptor;
  };
  const std::vector<scenario> cases = {
      {"signed", 1, {"00280106", "SS", "-1", 0}, {"00283002", "SS", "0\\-32768\\16", 0}},
      {"unsigned", 0, {"00280106", "US", "65535", 0}, {"00283002", "US", "0\\32768\\16", 0}},
      {"unknown",
       std::nullopt,
       {"00280106", "US", "无法确定数值符号 · 2 字节 · FFFF", 0},
       {"00283002", "US", "无法确定数值符号 · 6 字节 · 000000801000", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fileBuilder file(implicitLE);
    // The unknown case writes no Pixel Representation at all.
    if (c.pixelRepresentation) file.us(pixelRepresentationTag, *c.pixelRepresentation);
    file.add(implicitElement(0x00280106, "\xFF\xFF"s)).add(implicitElement(lutDescriptorTag, lut));
    const auto preview = inspect(file);
    ASSERT_TRUE(preview) << preview.error().message;
    auto rows = bodyRows(*preview);
    // Drops the Pixel Representation's own row.
    if (c.pixelRepresentation) rows.erase(rows.begin());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], c.smallest);
    EXPECT_EQ(rows[1], c.descriptor);
    // The meta group of an implicit file is still explicit.
    EXPECT_EQ(preview->Rows[4].VR, "UI");
    EXPECT_EQ(preview->Rows[4].Value, implicitLE);
  }

  // The first item overrides the Pixel Representation for itself. The second item and the top
  // level after the sequence keep the file's unsigned reading.
  fileBuilder nested(implicitLE);
  nested.us(pixelRepresentationTag, 0)
      .add(sequence(0x00283000,
                    {item(implicitElement(pixelRepresentationTag, le16(1)) + implicitElement(lutDescriptorTag, lut)),
                     item(implicitElement(lutDescriptorTag, lut))},
                    true, true))
      .add(implicitElement(lutDescriptorTag, lut));
  const std::vector<shownRow> want = {
      {"00280103", "US", "0", 0},
      {"00283000", "SQ", "Sequence · 2 项", 0},
      {"00283000[1]/00280103", "US", "1", 1},
      {"00283000[1]/00283002", "SS", "0\\-32768\\16", 1},
      {"00283000[2]/00283002", "US", "0\\32768\\16", 1},
      {"00283002", "US", "0\\32768\\16", 0},
  };
  EXPECT_EQ(listed(nested), want);

  fileBuilder odd(implicitLE);
  // Three bytes are not a whole number of 16-bit values, so the listing fails.
  odd.us(pixelRepresentationTag, 0).add(implicitElement(0x00280106, "\xFF\xFF\xFF"s));
  EXPECT_EQ(expectError(inspect(odd)), "US/SS 标签值长度无效");
}

TEST(InspectAgreement, ParserThatSortsOrDropsAnItemElementStopsTheListing) {
  const std::string a = explicitElement(0x00100010, "PN", "A ");
  const std::string b = explicitElement(0x00100020, "LO", "B ");
  // The first contents are out of tag order, which the parser sorts. The second repeat a tag, so
  // the parsed item holds fewer elements than the raw one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {b + a, "原始标签顺序与解析结果不一致，停止预览"},
      {a + a, "原始标签与解析结果不一致，停止预览"},
  };
  for (const auto& [contents, message] : cases) {
    fileBuilder file;
    file.add(sequence(0x00081115, {item(contents)}));
    EXPECT_EQ(expectError(inspect(file)), message);
  }
}

TEST(InspectAgreement, StructuralFaultsAndLimitsGiveNoRows) {
  // 65 nested levels of defined-length sequences.
  std::string nested = explicitElement(0x00100020, "LO", "X ");
  for (int i = 0; i < 65; ++i) nested = sequence(0x00081115, {item(nested)});
  fileBuilder deep;
  deep.add(nested);
  EXPECT_EQ(expectError(inspect(deep)), "DICOM 序列嵌套超过 64 层");

  std::string many;
  // Each tag stays in an odd group and is distinct: elements run from 0x1000 up to 0xFFFF, and the
  // group steps by 2 after every 0xF000 elements. With the meta elements added, the count passes
  // the limit.
  for (std::uint32_t i = 0; i < 100000; ++i)
    many += explicitElement(0x00091000 + i % 0xF000 + (i / 0xF000) * 0x20000, "LO", "");
  fileBuilder tooMany;
  tooMany.add(many);
  EXPECT_EQ(expectError(inspect(tooMany)), "DICOM 标签数量超过 100000 个");

  EXPECT_EQ(expectError(inspect(fileBuilder().withoutSyntax())), "DICOM 文件缺少传输语法");
  // A syntax the listing refuses even though the file is otherwise well formed.
  EXPECT_EQ(expectError(inspect(fileBuilder("1.2.840.10008.1.2.2"))), "标签预览暂不支持此 DICOM 传输语法");
}

TEST(InspectFile, RefusesWhatIsNotARegularDicomFile) {
  tempFolder dir;
  const std::string good = dir.write("a.dcm", fileBuilder().text(0x00100010, "PN", "Doe").build());
  const std::string fifo = dir.file("fifo");
  // InspectFile opens non-blocking, so the FIFO is refused by its status rather than hanging the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir.write("huge.dcm", "");
  // A sparse file one byte over the limit, refused by its size before any read.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(maxFileSize + 1)), 0);
  std::string noMarker = fileBuilder().build();
  // Spoils the marker at offset 128.
  noMarker[128] = 'X';

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "DICOM 文件路径无效"},
      {"  \t", "DICOM 文件路径无效"},
      {"a\0b"s, "DICOM 文件路径无效"},
      {dir.file("missing.dcm"), "无法读取 DICOM 文件，请确认文件仍存在且可访问，并使用受支持的 DICOM 格式"},
      {dir.path(), "DICOM 文件不可读取或超过 512 MiB 预览限制"},
      {fifo, "DICOM 文件不可读取或超过 512 MiB 预览限制"},
      {huge, "DICOM 文件不可读取或超过 512 MiB 预览限制"},
      {dir.write("short.dcm", std::string(131, '\0')), "DICOM 文件缺少标准 DICM 文件头"},
      {dir.write("nomarker.dcm", noMarker), "DICOM 文件缺少标准 DICM 文件头"},
  };
  for (const auto& [path, message] : cases) EXPECT_EQ(expectError(InspectFile(path)), message) << path;

  const std::string link = dir.file("link.dcm");
  std::filesystem::create_symlink(good, link);
  // The dot segment is removed but the link is not resolved, so Path and FileName name the link
  // while the rows are those of its target.
  const auto preview = InspectFile(dir.path() + "/./link.dcm");
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(preview->Path, link);
  EXPECT_EQ(preview->FileName, "link.dcm");
  EXPECT_EQ(preview->Rows.back().Value, "Doe");
}

TEST(InspectSignedVR, DictionaryListsBothVRs) {
  EXPECT_TRUE(ambiguousSignedVR(0x00280106));
  EXPECT_TRUE(ambiguousSignedVR(lutDescriptorTag));
  // Neither Rows nor the private tag has both US and SS listed.
  EXPECT_FALSE(ambiguousSignedVR(rowsTag));
  EXPECT_FALSE(ambiguousSignedVR(0x00091010));
}

}  // namespace
}  // namespace dicomcore
