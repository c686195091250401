// Reader: file access, the element walk, its error messages, the accessors and the validity gate.
#include "document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "odd_files.h"
#include "preflight.h"
#include "tags.h"

namespace dicomcore {
namespace {

using namespace dicomtest;
namespace fs = std::filesystem;

Result<document> parse(std::string bytes) {
  return parseDocument(std::make_shared<const std::string>(std::move(bytes)));
}

std::string errorOf(const Result<document>& r) { return r ? std::string("(parsed)") : r.error().message; }

struct tempDir {
  fs::path path;
  tempDir() {
    std::string tmpl = (fs::temp_directory_path() / "selvane-reader-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~tempDir() { fs::remove_all(path); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return path / name;
  }
};

TEST(ReadDocument, refusesWhatIsNotARegularReadableFileWithoutHanging) {
  tempDir dir;
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir.path / "folder");
  struct row {
    std::string path, message;
  } rows[] = {
      {(dir.path / "missing.dcm").string(), "无法读取文件：No such file or directory"},
      {(dir.path / "fifo/x").string(), "无法读取文件：Not a directory"},
      {"", "无法读取文件"},  // no path to ask the system about
      {(dir.path / "folder").string(), "文件不可读取或超过 512 MiB 限制"},
      // Opened non-blocking: a FIFO without a writer must not block the reader.
      {(dir.path / "fifo").string(), "文件不可读取或超过 512 MiB 限制"},
  };
  for (const auto& r : rows) {
    const auto got = readDocument(r.path);
    EXPECT_FALSE(got.bytes) << r.path;
    EXPECT_EQ(errorOf(got.doc), r.message) << r.path;
  }
}

TEST(ReadDocument, sizeLimitIsInclusiveAndCheckedBeforeReading) {
  tempDir dir;
  const auto sparse = [&](const char* name, off_t size) {
    const auto p = dir.path / name;
    const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return p.string();
  };
  const auto over = readDocument(sparse("over", static_cast<off_t>(maxFileSize) + 1));
  EXPECT_FALSE(over.bytes);
  EXPECT_EQ(errorOf(over.doc), "文件不可读取或超过 512 MiB 限制");

  const auto exact = readDocument(sparse("exact", static_cast<off_t>(maxFileSize)));
  ASSERT_TRUE(exact.bytes);
  EXPECT_EQ(exact.bytes->size(), maxFileSize);
  EXPECT_EQ(errorOf(exact.doc), "需要带 DICM 文件头的标准 DICOM 文件");
}

TEST(ReadDocument, givesTheBytesWithTheDocumentAndAlsoWhenParsingFails) {
  tempDir dir;
  const std::string good = fileBuilder().text(0x00100010, "PN", "DOE^JOHN").build();
  const auto ok = readDocument(dir.write("good.dcm", good).string());
  ASSERT_TRUE(ok.doc) << ok.doc.error().message;
  EXPECT_EQ(*ok.bytes, good);
  EXPECT_EQ(ok.doc->value(0x00100010), "DOE^JOHN");
  // The elements are views into the returned bytes, not copies.
  EXPECT_EQ(ok.doc->elements.back().raw.data(), ok.bytes->data() + good.size() - ok.doc->elements.back().raw.size());

  const auto bad = readDocument(dir.write("bad.dcm", good.substr(0, 131)).string());
  ASSERT_TRUE(bad.bytes);
  EXPECT_EQ(bad.bytes->size(), 131u);
  EXPECT_EQ(errorOf(bad.doc), "需要带 DICM 文件头的标准 DICOM 文件");
}

// A batch reads file after file into one buffer, but never into one that a document still views.
TEST(ReadDocument, reusesItsBufferOnlyOnceNoDocumentViewsIt) {
  tempDir dir;
  const std::string first = fileBuilder().text(0x00100010, "PN", "FIRST^LONGER^NAME").build();
  const std::string second = fileBuilder().text(0x00100010, "PN", "SECOND").build();
  const std::string a = dir.write("a.dcm", first).string(), b = dir.write("b.dcm", second).string();
  std::shared_ptr<std::string> buffer;
  const char* memory = nullptr;
  {
    const auto read = readDocument(a, buffer);
    ASSERT_TRUE(read.doc) << read.doc.error().message;
    memory = read.bytes->data();
  }
  {
    const auto kept = readDocument(b, buffer);  // the same memory, refilled
    ASSERT_TRUE(kept.doc) << kept.doc.error().message;
    EXPECT_EQ(kept.bytes->data(), memory);
    EXPECT_EQ(*kept.bytes, second);
    const auto next = readDocument(a, buffer);  // `kept` still views the buffer: a new one
    ASSERT_TRUE(next.doc) << next.doc.error().message;
    EXPECT_NE(next.bytes->data(), kept.bytes->data());
    EXPECT_EQ(kept.doc->value(0x00100010), "SECOND");
    EXPECT_EQ(next.doc->value(0x00100010), "FIRST^LONGER^NAME");
  }
}

std::string nested(int levels, bool definedLength) {
  std::string inner = explicitElement(0x00100010, "PN", "AB");
  for (int i = 0; i < levels; ++i) inner = sequence(0x00081110, {item(inner, definedLength)}, definedLength);
  return inner;
}

TEST(ParseDocument, refusesMalformedFilesWithTheirMessage) {
  const std::string meta = fileBuilder().build();
  const std::string okItem = item(explicitElement(0x00100010, "PN", "AB"), false);
  struct row {
    const char* name;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"131 bytes", meta.substr(0, 131), "需要带 DICM 文件头的标准 DICOM 文件"},
      {"no DICM marker", std::string(128, '\0') + "DICN" + meta.substr(132), "需要带 DICM 文件头的标准 DICOM 文件"},
      {"prefix only", std::string(128, '\0') + "DICM", "缺少 TransferSyntaxUID"},
      {"meta without syntax", fileBuilder().withoutSyntax().build(), "缺少 TransferSyntaxUID"},
      {"7 stray bytes", meta + "1234567", "DICOM 元素被截断"},
      {"long header cut", meta + tagBytes(0x00091010) + "OB" + std::string(2, '\0'), "DICOM 元素头被截断"},
      {"length past end", meta + explicitElement(0x00100010, "PN", "ABCD", 6), "DICOM 元素长度不正确"},
      {"big endian", fileBuilder("1.2.840.10008.1.2.2").build(), "暂不支持此 DICOM 传输语法；文件保持不变"},
      {"deflated", fileBuilder("1.2.840.10008.1.2.1.99").build(), "暂不支持此 DICOM 传输语法；文件保持不变"},
      {"sequence runs to the end", meta + explicitElement(0x00081110, "SQ", okItem, undefined), "DICOM 缺少序列结束符"},
      {"sequence cut inside", meta + explicitElement(0x00081110, "SQ", okItem + "1234", undefined), "DICOM 序列被截断"},
      {"item closed by sequence delimiter",
       meta + explicitElement(0x00081110, "SQ", tagBytes(itemTag) + le32(undefined) + sequenceDelimiter(), undefined),
       "DICOM 序列分隔符不匹配"},
      {"delimiter with a length",
       meta + explicitElement(0x00081110, "SQ", okItem + sequenceDelimiter(4) + "abcd", undefined),
       "DICOM 分隔符长度错误"},
      {"defined item past the end",
       meta + explicitElement(0x00081110, "SQ", tagBytes(itemTag) + le32(100) + "ab", undefined), "DICOM 序列长度错误"},
      {"33 undefined levels", meta + nested(33, false), "DICOM 序列嵌套过深"},
      {"encapsulated pixel data, native syntax", meta + encapsulatedPixelData({"ab"}),
       "未压缩语法中的 PixelData 不能使用封装编码"},
      {"defined pixel data, JPEG", fileBuilder(jpegBaseline).add(explicitElement(pixelDataTag, "OB", "abcd")).build(),
       "压缩 PixelData 必须使用 OB/OW 封装编码"},
      {"encapsulated pixel data as UN", fileBuilder(jpegBaseline).add(encapsulatedPixelData({"ab"}, {}, "UN")).build(),
       "压缩 PixelData 必须使用 OB/OW 封装编码"},
      {"empty fragment list", fileBuilder(jpegBaseline).add(encapsulatedPixelData({})).build(),
       "封装 PixelData 缺少偏移表或像素片段"},
      {"stray delimiter at top level", fileBuilder().add(sequenceDelimiter()).text(0x00100010, "PN", "A").build(),
       "DICOM 数据集中存在意外序列分隔符"},
      {"duplicate top-level tag", fileBuilder().text(0x00100010, "PN", "A").text(0x00100010, "PN", "B").build(),
       "存在重复顶层标签，拒绝修改"},
      // An undefined-length UN holds implicit elements: explicit headers inside it are read as lengths.
      {"explicit headers inside an undefined UN",
       fileBuilder().add(explicitElement(0x00091010, "UN", okItem + sequenceDelimiter(), undefined)).build(),
       "DICOM 序列长度错误"},
      // Our walk takes an undefined-length OB as an opaque sequence; the toolkit does not.
      {"gate: undefined-length OB",
       meta + explicitElement(0x00091010, "OB", item("ab") + sequenceDelimiter(), undefined),
       "DICOM 标准解析未通过，拒绝修改"},
  };
  for (const auto& r : rows) EXPECT_EQ(errorOf(parse(r.bytes)), r.message) << r.name;
}

TEST(ParseDocument, gateRefusesAMetaGroupLengthThatSwallowsImplicitElements) {
  std::string b = fileBuilder(implicitLE).text(0x00100010, "PN", "AB").build();
  b[140] = static_cast<char>(b[140] + 8);  // (0002,0000)'s value: 8 bytes more than the group
  EXPECT_EQ(errorOf(parse(b)), "DICOM 标准解析未通过，拒绝修改");
}

TEST(ParseDocument, readsTheMetaGroupExplicitlyWhateverTheSyntax) {
  // A NUL-padded implicit syntax, with a group 0002 element after it that is still explicit.
  const auto doc = parse(fileBuilder(implicitLE)
                             .rawSyntax(std::string("1.2.840.10008.1.2\0", 18))
                             .meta(explicitElement(0x00020013, "SH", "SELVANE "))
                             .text(charsetTag, "CS", "ISO_IR 100")
                             .text(0x00100010, "PN", "DOE")
                             .build());
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_TRUE(doc->implicit);
  EXPECT_EQ(doc->syntax, implicitLE);
  EXPECT_EQ(doc->value(0x00020013), "SELVANE");
  EXPECT_EQ(doc->find(0x00100010)->vr, "PN");  // from the dictionary
  EXPECT_EQ(doc->value(0x00100010), "DOE");
  EXPECT_EQ(doc->charset, "ISO_IR 100");
}

TEST(ParseDocument, keepsEveryElementAsItsExactBytes) {
  const std::string longValue(65535, 'x');
  const std::string seq =
      sequence(0x00081110, {item(explicitElement(0x00081150, "UI", padded("1.2", "UI")), false)}, false);
  const auto doc = parse(fileBuilder()
                             .add(explicitElement(0x00091010, "LO", longValue))  // 0xFFFF is a length here
                             .add(seq)
                             .add(explicitElement(0x00100010, "zz", "odd"))
                             .build());
  ASSERT_TRUE(doc) << doc.error().message;
  const element* lo = doc->find(0x00091010);
  EXPECT_EQ(lo->value, longValue);
  EXPECT_EQ(lo->raw.size(), longValue.size() + 8);
  const element* sq = doc->find(0x00081110);
  EXPECT_EQ(sq->raw, seq);
  EXPECT_EQ(sq->value, seq.substr(12));
  EXPECT_EQ(doc->find(0x00100010)->vr, "zz");
  EXPECT_EQ(doc->find(0x00100010)->value, "odd");
}

TEST(ParseDocument, nestingLimitOfUndefinedLengthsAllowsThirtyTwoItemLevels) {
  const auto doc = parse(fileBuilder().build() + nested(32, false));
  EXPECT_TRUE(doc) << doc.error().message;
}

TEST(ParseDocument, topLevelElementLimitComesBeforeTheTruncationTest) {
  // The meta group holds 5 elements; private elements make up the rest of 100,000.
  std::string body;
  std::uint32_t count = 5;
  for (std::uint16_t group = 0x0009; count < maxElements; group = static_cast<std::uint16_t>(group + 2)) {
    for (std::uint32_t e = 0x1000; e <= 0xFFFF && count < maxElements; ++e, ++count) {
      body += explicitElement(makeTag(group, static_cast<std::uint16_t>(e)), "LO", "");
    }
  }
  const std::string file = fileBuilder().build() + body;
  const auto doc = parse(file);
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->elements.size(), maxElements);
  EXPECT_EQ(errorOf(parse(file + "x")), "DICOM 标签数量超过 100000 个");
}

TEST(Document, accessorsLookOnlyAtTheFirstElementWithTheTag) {
  document doc;
  const auto add = [&](tagNumber tag, const std::string& vr, const std::string& value) {
    auto enc = encodeElement(tag, vr, value, false);
    ASSERT_TRUE(enc);
    const std::size_t offset = enc->size() - value.size() - value.size() % 2;
    doc.elements.push_back(ownedElement(tag, vr, *enc, offset));
  };
  add(0x00100010, "PN", std::string("DOE \0", 5));
  add(0x00100020, "OB", "ID");
  add(0x00100020, "LO", "TEXT");
  add(rowsTag, "US", std::string("\x00\x02", 2));
  add(columnsTag, "UL", std::string("\x00\x02\x00\x00", 4));

  EXPECT_EQ(doc.value(0x00100010), "DOE");
  EXPECT_EQ(doc.value(0x00100020), "");  // OB first; the later text element is not consulted
  EXPECT_EQ(doc.rawValue(0x00100020), "ID");
  EXPECT_EQ(doc.rawValue(0x00100030), std::nullopt);
  EXPECT_EQ(doc.value(0x00100030), "");
  EXPECT_EQ(doc.unsignedShort(rowsTag), 512);
  EXPECT_EQ(doc.unsignedShort(columnsTag).error().message, "缺少有效的图像结构标签");
  EXPECT_EQ(doc.unsignedShort(0x00280012).error().message, "缺少有效的图像结构标签");
}

TEST(Header, readsTheThreeHeaderForms) {
  struct row {
    const char* name;
    std::string bytes;
    bool implicit;
    const char* vr;
    std::uint64_t offset;
    std::uint32_t length;
  } rows[] = {
      {"short explicit", explicitElement(0x00100010, "PN", "", 0xFFFF), false, "PN", 8, 0xFFFF},
      {"long explicit, reserved ignored", explicitElement(0x00091010, "OB", "", 7, 0xABCD), false, "OB", 12, 7},
      {"implicit, dictionary VR", implicitElement(0x00100010, "", 9), true, "PN", 8, 9},
      {"item in explicit data", tagBytes(itemTag) + le32(undefined), false, "UN", 8, undefined},
  };
  for (const auto& r : rows) {
    const auto h = header(r.bytes, 0, r.implicit);
    ASSERT_TRUE(h) << r.name;
    EXPECT_EQ(h->vr, r.vr) << r.name;
    EXPECT_EQ(h->valueOffset, r.offset) << r.name;
    EXPECT_EQ(h->length, r.length) << r.name;
  }
  EXPECT_EQ(header("1234567", 0, true).error().message, "DICOM 元素头被截断");
  EXPECT_EQ(header(explicitElement(0x00091010, "OB", "").substr(0, 11), 0, false).error().message,
            "DICOM 元素头被截断");
  EXPECT_EQ(header("12345678", 9, true).error().message, "DICOM 元素头被截断");
}

TEST(Syntax, listsAreExact) {
  EXPECT_TRUE(supportedSyntax("1.2.840.10008.1.2"));
  EXPECT_FALSE(encapsulatedSyntax("1.2.840.10008.1.2"));
  EXPECT_FALSE(encapsulatedSyntax("1.2.840.10008.1.2.1"));
  EXPECT_TRUE(encapsulatedSyntax("1.2.840.10008.1.2.4.93"));
  EXPECT_TRUE(encapsulatedSyntax("1.2.840.10008.1.2.5"));
  EXPECT_FALSE(supportedSyntax("1.2.840.10008.1.2.4.201"));  // HTJ2K
  EXPECT_FALSE(supportedSyntax("1.2.840.10008.1.2 "));       // callers trim first
}

TEST(EncodeElement, headerFormsPaddingAndTheShortLengthLimit) {
  using namespace std::string_literals;
  struct row {
    const char* name;
    tagNumber tag;
    const char* vr;
    std::string value;
    bool implicit;
    std::string expected;
  } rows[] = {
      {"explicit PN, odd", 0x00100010, "PN", "ABC^DEF", false,
       "\x10\x00\x10\x00PN\x08\x00"
       "ABC^DEF "s},
      {"implicit UI, odd", 0x0020000D, "UI", "1.2.3.4", true,
       "\x20\x00\x0D\x00\x08\x00\x00\x00"
       "1.2.3.4\0"s},
      {"empty", 0x00100020, "LO", "", false, "\x10\x00\x20\x00LO\x00\x00"s},
      {"even, no padding", 0x00100020, "LO", "AB", false,
       "\x10\x00\x20\x00LO\x02\x00"
       "AB"s},
      {"long header", 0x00091010, "OB", "\x01", false, "\x09\x00\x10\x10OB\x00\x00\x02\x00\x00\x00\x01 "s},
  };
  for (const auto& r : rows) EXPECT_EQ(encodeElement(r.tag, r.vr, r.value, r.implicit), r.expected) << r.name;

  const std::string under(65534, 'a'), over(65535, 'a');
  EXPECT_EQ(encodeElement(0x00100020, "LO", under, false)->size(), 8u + 65534);
  EXPECT_EQ(encodeElement(0x00100020, "LO", over, false).error().message, "标签值过长");
  for (const auto* value : {&under, &over}) {
    EXPECT_EQ(encodeElement(0x00100020, "LO", *value, true)->size(), 8u + 65536 - (value == &under ? 2 : 0));
    EXPECT_EQ(encodeElement(0x00404001, "UT", *value, false)->size(), 12u + 65536 - (value == &under ? 2 : 0));
  }
}

// Every element a file may hold that the writer must copy untouched, in ascending order.
struct oddFixture {
  std::string meta, group8, group9, group10, pixel;

  oddFixture() {
    group8 = explicitElement(charsetTag, "CS", "ISO_IR 100") +
             sequence(0x00081110,
                      {item(explicitElement(0x00081150, "UI", std::string("1.2\0", 4)), false),
                       item(sequence(0x00081111, {item("", false)}, false), false)},
                      false);
    group9 = explicitElement(0x00090010, "LO", "SELVANE ") +
             explicitElement(0x00091010, "OB", "\x01\x02", std::nullopt, 0xBEEF) +  // reserved bytes set
             explicitElement(0x00091011, "zz", "odd");                              // not a VR; odd length
    group10 = explicitElement(0x00100010, "PN", "DOE^JO") + explicitElement(0x00100020, "LO", "ID7");
    pixel = explicitElement(pixelDataTag, "OW", std::string(64, '\x7F'));
  }
  static std::string groupLength(tagNumber tag, std::size_t n) {
    return explicitElement(tag, "UL", le32(static_cast<std::uint32_t>(n)));
  }

  std::string file(const std::vector<std::string>& body) const {
    std::string out = fileBuilder().meta(explicitElement(0x00020016, "AE", "ODD")).build();
    for (int i = 0; i < 128; ++i) out[static_cast<std::size_t>(i)] = static_cast<char>(i * 7 + 1);  // a preamble
    out[140] = static_cast<char>(out[140] - 2);  // (0002,0000) two short: kept as read
    for (const auto& part : body) out += part;
    return out;
  }
  std::string inOrder() const {
    return file({group8, groupLength(0x00090000, group9.size()), group9, groupLength(0x00100000, group10.size()),
                 group10, pixel});
  }
};

TEST(DocumentBytes, roundTripCopiesEveryOddityByteForByte) {
  const oddFixture f;
  const std::string input = f.inOrder();
  auto doc = parse(input);
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->bytes(), input);
  EXPECT_EQ(doc->bytes(), input);
  auto again = parse(*doc->bytes());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bytes(), input);
}

TEST(DocumentBytes, sortsElementsAndCorrectsGroupLengths) {
  const oddFixture f;
  const std::string shuffled =
      f.file({f.pixel, explicitElement(0x00100020, "LO", "ID7"), f.groupLength(0x00100000, 3), f.group9,
              explicitElement(0x00100010, "PN", "DOE^JO"), f.group8, f.groupLength(0x00090000, 999)});
  auto doc = parse(shuffled);
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->bytes(), f.inOrder());
  EXPECT_EQ(doc->bytes(), f.inOrder());
}

TEST(DocumentBytes, writesChangedAndAppendedElementsInPlace) {
  for (const bool implicit : {false, true}) {
    fileBuilder b(implicit ? implicitLE : explicitLE);
    const std::string name =
        implicit ? implicitElement(0x00100010, "DOE^JON ") : explicitElement(0x00100010, "PN", "DOE^JON ");
    const auto groupLength = le32(static_cast<std::uint32_t>(name.size() + 10 + 16));  // name, ID, date
    b.add(implicit ? implicitElement(0x00100000, groupLength) : explicitElement(0x00100000, "UL", groupLength));
    b.add(name).text(0x00100020, "LO", "ID").text(0x00100030, "DA", "20240101").text(0x00200010, "SH", "S1");
    const std::string input = b.build();
    auto doc = parse(input);
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(doc->bytes(), input);

    const auto replace = [&](tagNumber tag, const char* vr, const std::string& value) {
      auto enc = encodeElement(tag, vr, value, implicit);
      ASSERT_TRUE(enc);
      const element made = ownedElement(tag, vr, *enc, enc->size() - value.size() - value.size() % 2);
      for (auto& el : doc->elements) {
        if (el.tag == tag) {
          el = made;
          return;
        }
      }
      doc->elements.push_back(made);
    };
    replace(0x00100010, "PN", "DOE^JOHNNY");  // value 8 -> 10 bytes
    replace(0x00100021, "LO", "NEW");         // appended at the end of the list
    replace(0x00200011, "IS", "4");           // group 0020 has no group length: none is added
    const auto out = doc->bytes();
    ASSERT_TRUE(out);
    auto back = parse(*out);
    ASSERT_TRUE(back) << back.error().message;
    std::vector<tagNumber> order;
    for (const auto& el : back->elements) order.push_back(el.tag);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(back->find(0x00200000), nullptr);
    // Two bytes more for the name, twelve for the appended element.
    EXPECT_EQ(back->rawValue(0x00100000), le32(static_cast<std::uint32_t>(name.size() + 26 + 2 + 12)));
    EXPECT_EQ(std::vector<tagNumber>(order.end() - 7, order.end() - 2),
              (std::vector<tagNumber>{0x00100000, 0x00100010, 0x00100020, 0x00100021, 0x00100030}));
    EXPECT_EQ(back->value(0x00100021), "NEW");
    EXPECT_EQ(back->value(0x00100010), "DOE^JOHNNY");
  }
}

TEST(DocumentBytes, oddFilesOfOtherToolkitsComeBackByteForByteWithTheMetaGroupFirst) {
  const struct row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"group 0001 in an implicit data set", groupOneFile()},
      {"group 0000 in an explicit data set", groupZeroFile()},
      {"undefined UN, explicit file", unSequenceFile(explicitLE)},
      {"undefined UN, encapsulated file", unSequenceFile(jpegLossless)},
  };
  for (const auto& r : rows) {
    auto doc = parse(r.bytes);
    ASSERT_TRUE(doc) << r.name << ": " << doc.error().message;
    EXPECT_EQ(doc->bytes(), r.bytes) << r.name;
    // Whatever order the list is in, the meta group is written first, then the data set in tag order.
    std::reverse(doc->elements.begin(), doc->elements.end());
    EXPECT_EQ(doc->bytes(), r.bytes) << r.name;
    EXPECT_TRUE(parse(*doc->bytes())) << r.name;
  }
}

TEST(ParseDocument, undefinedLengthUNIsWalkedAsAnImplicitSequence) {
  for (const char* syntax : {explicitLE, jpegLossless}) {
    const std::string file = unSequenceFile(syntax);
    const auto doc = parse(file);
    ASSERT_TRUE(doc) << syntax << ": " << doc.error().message;
    EXPECT_FALSE(doc->implicit);
    const element* un = doc->find(0x00091010);
    ASSERT_NE(un, nullptr);
    EXPECT_EQ(un->vr, "UN");
    EXPECT_EQ(un->value, implicitPrivateSequence());
    EXPECT_EQ(doc->value(0x00100010), "DOE^JOHN");
  }
}

TEST(ToolFixtures, filesWrittenByDcmtkAreReadAndWrittenBackUnchanged) {
  const char* data = std::getenv("SELVANE_TEST_DATA");
  ASSERT_NE(data, nullptr);
  const fs::path dir = fs::path(data) / "dicom";
  struct row {
    const char* file;
    const char* syntax;
  } rows[] = {
      {"explicit.dcm", "1.2.840.10008.1.2.1"},
      {"implicit.dcm", "1.2.840.10008.1.2"},
      {"jpeg-baseline.dcm", "1.2.840.10008.1.2.4.50"},
      {"jpeg-lossless.dcm", "1.2.840.10008.1.2.4.70"},
      {"jpegls-lossless.dcm", "1.2.840.10008.1.2.4.80"},
      {"jpegls-near.dcm", "1.2.840.10008.1.2.4.81"},
      {"rle.dcm", "1.2.840.10008.1.2.5"},
  };
  for (const auto& r : rows) {
    auto got = readDocument((dir / r.file).string());
    ASSERT_TRUE(got.doc) << r.file << ": " << got.doc.error().message;
    document& doc = *got.doc;
    EXPECT_EQ(doc.syntax, r.syntax) << r.file;
    EXPECT_EQ(doc.implicit, std::string_view(r.syntax) == implicitLE) << r.file;
    EXPECT_EQ(doc.unsignedShort(rowsTag), 20) << r.file;
    EXPECT_EQ(doc.unsignedShort(columnsTag), 33) << r.file;
    EXPECT_EQ(doc.unsignedShort(samplesTag), 3) << r.file;  // samples per pixel
    const auto pixel = doc.rawValue(pixelDataTag);
    ASSERT_TRUE(pixel) << r.file;
    if (encapsulatedSyntax(doc.syntax)) {
      EXPECT_EQ(encapsulatedEnd(*pixel, 0), pixel->size()) << r.file;
    } else {
      EXPECT_EQ(pixel->size(), 33u * 20 * 3) << r.file;
    }
    EXPECT_EQ(doc.bytes(), *got.bytes) << r.file;
  }
  for (const char* refused : {"big-endian.dcm", "deflated.dcm"}) {
    EXPECT_EQ(errorOf(readDocument((dir / refused).string()).doc), "暂不支持此 DICOM 传输语法；文件保持不变")
        << refused;
  }
}

}  // namespace
}  // namespace dicomcore
