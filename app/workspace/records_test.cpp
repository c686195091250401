/*
 * Checks decodeModel and fileTags against trees shaped like the engine's batch answers. Each
 * decode test builds a Tree, decodes it into a fresh record and compares fields. The scan tree
 * carries keys that have no field and paths with a non-UTF-8 byte, so the tests show that unknown
 * keys are skipped and that paths stay bytes. Other cases show that missing or null keys read as
 * zero, that integers take only whole numbers within int64, and that a wrong shape returns an
 * error with a message and leaves the target at zero. The last test shows that fileTags sorts,
 * keeps the last of a repeated tag and compares by content.
 */
#include "workspace/records.h"

#include <functional>

#include <gtest/gtest.h>

namespace selvane {
namespace {

// A scan answer with one readable file and one invalid one. Keys such as name, tagCount,
// hasSequence, transferSyntax, modalities, elapsedMs, stats and messages have no field in
// workspaceScan or workspaceFile, so a passing decode shows they are skipped.
Tree scanTree() {
  Tree file = {{"id", "f1"},
               {"path", "/data/a\xff/1.dcm"},
               {"name", "1.dcm"},
               {"fileName", "1.dcm"},
               {"relativePath", "1.dcm"},
               {"size", 1234},
               {"valid", true},
               {"status", "valid"},
               {"warnings", Tree::array()},
               {"tagCount", 3},
               {"hasSequence", false},
               {"transferSyntax", "1.2.840.10008.1.2.1"},
               {"patientId", "P1"},
               {"patientName", "DOE^J"},
               {"modality", "CT"},
               {"seriesDescription", "Chest"},
               {"studyInstanceUid", "1.2"}};
  // Tags arrive as an object of tag text to display text, and decoding packs them into the file's
  // single fileTags record.
  file["tags"] = {{"00100010", "DOE^J"}, {"7FE00010", "[OW · 8 bytes]"}};
  // The invalid file gives only id, path, valid, status, error and an empty tags object, so each
  // of its other fields must read as zero.
  Tree invalid = {{"id", "f2"},          {"path", "/data/a\xff/2.dcm"},     {"valid", false},
                  {"status", "invalid"}, {"error", "文件不是有效的 DICOM"}, {"tags", Tree::object()}};
  return {{"scanId", "s1"},
          {"sources", {"/data/a\xff"}},
          {"total", 2},
          {"valid", 1},
          {"unreadable", 1},
          {"warnings", {"部分文件无法读取"}},
          {"warningCount", 1},
          {"studies", 1},
          {"series", 1},
          {"modalities", {{"CT", 1}}},
          {"files", {file, invalid}},
          {"elapsedMs", 12},
          {"stats", {{"total", 2}}},
          {"messages", {"源文件只读；导出保留原传输语法和像素数据"}}};
}

TEST(DecodeModel, ReadsTheScanTreeByKeyAndKeepsBytes) {
  workspaceScan scan;
  ASSERT_EQ(decodeModel(scanTree(), scan), std::nullopt);
  EXPECT_EQ(scan.ScanID, "s1");
  // The 0xFF byte in the source path must come through unchanged, so paths are compared byte for
  // byte rather than as text.
  EXPECT_EQ(scan.Sources, std::vector<std::string>{"/data/a\xff"});
  EXPECT_EQ(scan.Total, 2);
  EXPECT_EQ(scan.Valid, 1);
  EXPECT_EQ(scan.Unreadable, 1);
  EXPECT_EQ(scan.WarningCount, 1);
  EXPECT_EQ(scan.Studies, 1);
  EXPECT_EQ(scan.Series, 1);
  EXPECT_EQ(scan.Warnings, std::vector<std::string>{"部分文件无法读取"});
  ASSERT_EQ(scan.Files.size(), 2u);
  const auto& f = scan.Files[0];
  EXPECT_EQ(f.ID, "f1");
  EXPECT_EQ(f.Path, "/data/a\xff/1.dcm");
  EXPECT_EQ(f.FileName, "1.dcm");
  EXPECT_EQ(f.RelativePath, "1.dcm");
  EXPECT_EQ(f.Size, 1234);
  EXPECT_TRUE(f.Valid);
  EXPECT_EQ(f.Status, "valid");
  EXPECT_EQ(f.Modality, "CT");
  EXPECT_EQ(f.PatientName, "DOE^J");
  EXPECT_EQ(f.PatientID, "P1");
  EXPECT_EQ(f.SeriesDescription, "Chest");
  // Comparing the optional that find returns with a string checks both that the tag is present and
  // that its value matches.
  EXPECT_EQ(f.Tags.find("7FE00010"), "[OW · 8 bytes]");
  // Keys missing from the invalid file's summary read as zero.
  EXPECT_EQ(scan.Files[1].Error, "文件不是有效的 DICOM");
  EXPECT_EQ(scan.Files[1].Size, 0);
  EXPECT_EQ(scan.Files[1].FileName, "");
  EXPECT_TRUE(scan.Files[1].Tags.empty());
}

TEST(DecodeModel, MissingAndNullKeysAreZero) {
  workspaceScan scan;
  // A null item in the file list still yields a record left at zero, so Files keeps two entries,
  // and a null size inside the second file reads as 0.
  ASSERT_EQ(decodeModel(Tree{{"scanId", nullptr}, {"files", {nullptr, {{"size", nullptr}}}}, {"total", nullptr}}, scan),
            std::nullopt);
  EXPECT_EQ(scan.ScanID, "");
  EXPECT_EQ(scan.Total, 0);
  ASSERT_EQ(scan.Files.size(), 2u);
  EXPECT_EQ(scan.Files[1].Size, 0);

  workspaceResult result;
  // An empty object decodes without error, so no key of workspaceResult is required.
  ASSERT_EQ(decodeModel(Tree::object(), result), std::nullopt);
  EXPECT_FALSE(result.SourceIntegrityVerified);
  EXPECT_TRUE(result.Files.empty());
}

TEST(DecodeModel, ChangeValuesDistinguishAbsentFromEmpty) {
  // c1 has a null before and a set after; c2 has before as non-UTF-8 bytes with a display form and
  // a null afterDisplay; c3 gives neither value. Null and missing both read as an absent optional,
  // which differs from an empty string.
  const Tree tree = {{"changedFiles", 1},
                     {"changeCount", 3},
                     {"changes",
                      {{{"id", "c1"}, {"fileId", "f1"}, {"tag", "00100010"}, {"before", nullptr}, {"after", "X"}},
                       {{"id", "c2"}, {"before", "J\xE9r"}, {"beforeDisplay", "Jér"}, {"afterDisplay", nullptr}},
                       {{"id", "c3"}, {"status", "changed"}}}},
                     {"stats", {{"total", 1}}}};
  workspacePreview preview;
  ASSERT_EQ(decodeModel(tree, preview), std::nullopt);
  ASSERT_EQ(preview.Changes.size(), 3u);
  EXPECT_EQ(preview.Changes[0].Before, std::nullopt);
  EXPECT_EQ(preview.Changes[0].After, "X");
  // Before keeps the raw byte 0xE9 while BeforeDisplay holds the readable form, so the two fields
  // are checked separately.
  EXPECT_EQ(preview.Changes[1].Before, "J\xE9r") << "the stored bytes, kept";
  EXPECT_EQ(preview.Changes[1].BeforeDisplay, "Jér");
  EXPECT_EQ(preview.Changes[1].After, std::nullopt);
  EXPECT_EQ(preview.Changes[1].AfterDisplay, std::nullopt);
  EXPECT_EQ(preview.Changes[0].BeforeDisplay, std::nullopt) << "a tree without display forms";
  EXPECT_EQ(preview.Changes[2].Status, "changed");
  EXPECT_EQ(preview.ChangeCount, 3);
}

TEST(DecodeModel, ReadsTheExecutionTree) {
  // jobId, processed, cancelled and, inside a file entry, sourceUnchanged and changeCount are read
  // or skipped without error; elapsedMs arrives as an integer although ElapsedMS is a double.
  const Tree tree = {{"jobId", "j"},
                     {"outputDir", "/out"},
                     {"processed", 2},
                     {"succeeded", 1},
                     {"skipped", 0},
                     {"failed", 1},
                     {"cancelled", false},
                     {"elapsedMs", 17},
                     {"pixelDataVerified", 1},
                     {"sourceIntegrityVerified", false},
                     {"failures", {{{"fileName", "b.dcm"}, {"reason", "写入失败"}}}},
                     {"files",
                      {{{"fileId", "f1"},
                        {"relativePath", "a.dcm"},
                        {"outputPath", "/out/a.dcm"},
                        {"sourceUnchanged", true},
                        {"changeCount", 2}}}},
                     {"reportPath", "/out/selvane-report-1.json"},
                     {"warnings", Tree::array()}};
  workspaceResult r;
  ASSERT_EQ(decodeModel(tree, r), std::nullopt);
  EXPECT_EQ(r.OutputDir, "/out");
  EXPECT_EQ(r.Succeeded, 1);
  EXPECT_EQ(r.Failed, 1);
  // The integer 17 in the tree is accepted for the double field and reads as 17.0.
  EXPECT_DOUBLE_EQ(r.ElapsedMS, 17.0);
  EXPECT_EQ(r.PixelDataVerified, 1);
  EXPECT_EQ(r.ReportPath, "/out/selvane-report-1.json");
  ASSERT_EQ(r.Failures.size(), 1u);
  EXPECT_EQ(r.Failures[0].Reason, "写入失败");
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].OutputPath, "/out/a.dcm");
}

TEST(DecodeModel, WholeNumbersOnlyWhereIntegersAreDue) {
  struct testCase {
    const char* name;
    Tree tree;
    bool ok;
    std::int64_t total;
  };
  // Each case decodes a total value. Whole numbers up to 9223372036854775807, the int64 maximum,
  // pass, and so does 2.0. A fraction, one past the maximum, 1e19, text and a bool all fail. A
  // fractional size inside a file fails the whole decode, not just that file.
  const testCase cases[] = {
      {"integer", {{"total", 3}}, true, 3},
      {"negative", {{"total", -4}}, true, -4},
      {"whole float", {{"total", 2.0}}, true, 2},
      {"largest", {{"total", 9223372036854775807LL}}, true, 9223372036854775807LL},
      {"fraction", {{"total", 2.5}}, false, 0},
      {"too large", {{"total", 9223372036854775808ULL}}, false, 0},
      {"huge float", {{"total", 1e19}}, false, 0},
      {"text", {{"total", "3"}}, false, 0},
      {"bool", {{"total", true}}, false, 0},
      {"nested size", {{"total", 1}, {"files", {{{"size", 1.5}}}}}, false, 0},
  };
  for (const auto& c : cases) {
    workspaceScan scan;
    // A value set before decoding must be gone after a failure, which shows the target is reset
    // rather than left partly filled.
    scan.ScanID = "stale";
    const auto failure = decodeModel(c.tree, scan);
    EXPECT_EQ(!failure, c.ok) << c.name;
    // Failed cases expect Total 0 even in the nested size case, where a valid total of 1 sits
    // beside the bad size.
    EXPECT_EQ(scan.Total, c.total) << c.name;
    if (failure) {
      EXPECT_EQ(scan.ScanID, "") << c.name << ": a failed decode leaves nothing half-read";
    }
  }
}

TEST(DecodeModel, WrongShapesAreErrors) {
  // Each lambda decodes one wrongly typed or wrongly shaped value into a fresh record, and every
  // case must return an error whose message is not empty.
  const std::pair<const char*, std::function<std::optional<Error>()>> cases[] = {
      {"scan not an object",
       [] {
         workspaceScan s;
         return decodeModel(Tree::array(), s);
       }},
      {"text as number",
       [] {
         workspaceScan s;
         return decodeModel(Tree{{"scanId", 5}}, s);
       }},
      {"list as text",
       [] {
         workspaceScan s;
         return decodeModel(Tree{{"sources", "/a"}}, s);
       }},
      {"list item wrong",
       [] {
         workspaceScan s;
         return decodeModel(Tree{{"warnings", {"a", 1}}}, s);
       }},
      {"tag value wrong",
       [] {
         workspaceScan s;
         return decodeModel(Tree{{"files", {{{"tags", {{"00100010", 1}}}}}}}, s);
       }},
      {"bool as text",
       [] {
         workspaceScan s;
         return decodeModel(Tree{{"files", {{{"valid", "true"}}}}}, s);
       }},
      {"rows not a list",
       [] {
         std::vector<workspaceTag> r;
         // An empty object where the tag decoder wants a list is an error, while a null tree is
         // accepted, as TagRows shows.
         return decodeModel(Tree::object(), r);
       }},
      {"row not an object",
       [] {
         std::vector<workspaceTag> r;
         return decodeModel(Tree{"00100010"}, r);
       }},
      {"before as number",
       [] {
         workspacePreview p;
         return decodeModel(Tree{{"changes", {{{"before", 1}}}}}, p);
       }},
      {"elapsed as text",
       [] {
         workspaceResult r;
         return decodeModel(Tree{{"elapsedMs", "1"}}, r);
       }},
  };
  for (const auto& [name, decode] : cases) {
    const auto failure = decode();
    ASSERT_TRUE(failure.has_value()) << name;
    EXPECT_FALSE(failure->message.empty()) << name;
  }
}

TEST(DecodeModel, TagRows) {
  // The first row carries vm, present, occurrence and sensitive, which workspaceTag has no field
  // for; the second row gives only tag and editable.
  const Tree rows = Tree::array({{{"tag", "00080060"},
                                  {"keyword", "Modality"},
                                  {"name", "Modality"},
                                  {"vr", "CS"},
                                  {"vm", "1"},
                                  {"present", 2},
                                  {"occurrence", 0.5},
                                  {"editable", true},
                                  {"sample", "CT"},
                                  {"sensitive", false}},
                                 {{"tag", "7FE00010"}, {"editable", false}}});
  std::vector<workspaceTag> tags;
  ASSERT_EQ(decodeModel(rows, tags), std::nullopt);
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].VR, "CS");
  EXPECT_TRUE(tags[0].Editable);
  EXPECT_EQ(tags[0].Sample, "CT");
  EXPECT_FALSE(tags[1].Editable);
  // A null tree decodes to no rows and clears the two rows read before, so the target is replaced,
  // not appended to.
  ASSERT_EQ(decodeModel(Tree(nullptr), tags), std::nullopt);
  EXPECT_TRUE(tags.empty());
}

// One file's tags are one block of text: in tag order whatever order the tree gave, values kept
// byte for byte (empty, NUL inside, not UTF-8), a null value read as empty, the last of a repeat kept.
TEST(FileTags, OrderLookupAndBytes) {
  // The explicit length keeps the NUL and the byte after it, which a plain literal would cut off.
  const std::string nul("A\0B", 3);
  // Tags go in out of order, with an empty value, a null value, a NUL inside a value and non-UTF-8
  // bytes, to check ordering and byte-for-byte values.
  Tree tree = Tree::object();
  tree["7FE00010"] = "[OW · 8 bytes]";
  tree["00100010"] = "DOE^J";
  tree["00080060"] = "";
  tree["00091001"] = nul;
  tree["00100020"] = nullptr;
  tree["0020000D"] = "\xff\xfe";
  workspaceScan scan;
  ASSERT_EQ(decodeModel(Tree{{"files", {{{"tags", tree}}}}}, scan), std::nullopt);
  const workspaceFile& f = scan.Files.at(0);

  std::vector<std::pair<std::string, std::string>> listed;
  // Iteration follows the byte order of the tag text, so 0020000D comes before 7FE00010 because
  // '0' sorts below '7'.
  for (const auto [tag, value] : f.Tags) listed.emplace_back(tag, value);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"00080060", ""},
                                                                      {"00091001", nul},
                                                                      {"00100010", "DOE^J"},
                                                                      {"00100020", ""},
                                                                      {"0020000D", "\xff\xfe"},
                                                                      {"7FE00010", "[OW · 8 bytes]"}}));
  EXPECT_EQ(f.Tags.size(), 6u);
  EXPECT_EQ(tagValue(f, "00100010"), "DOE^J");
  EXPECT_EQ(tagValue(f, "00080060"), "");  // present and empty
  EXPECT_EQ(tagValue(f, "00100030"), std::nullopt);
  // An empty tag and a tag that sorts after every entry must both miss, not return a neighbouring
  // entry.
  EXPECT_EQ(tagValue(f, ""), std::nullopt);
  EXPECT_EQ(tagValue(f, "FFFFFFFF"), std::nullopt);
  EXPECT_EQ(f.Tags.find("00100030"), std::nullopt);

  // The same content gives the same record however it was given.
  const fileTags direct{
      {"7FE00010", "[OW · 8 bytes]"}, {"00100020", "X"}, {"00080060", ""}, {"00100010", "DOE^J"}, {"00091001", nul},
      {"0020000D", "\xff\xfe"},       {"00100020", ""}};
  EXPECT_EQ(direct, f.Tags);
  // The offsets keep the tag and value boundaries apart: DOE^J as one value differs from DOE^
  // followed by a tag J with an empty value, although both give the same joined text.
  EXPECT_NE(fileTags({{"00100010", "DOE^J"}}), fileTags({{"00100010", "DOE^"}, {"J", ""}}));
  EXPECT_TRUE(fileTags().empty());
  // Iterators compare only their positions, so the begin and end of two different empty records
  // are equal.
  EXPECT_EQ(fileTags().begin(), fileTags().end());
}

}  // namespace
}  // namespace selvane
