/*
 * Tests scanning folders and files into a summary tree and reading that scan back as a tag table.
 * Each test writes small files into a temporary folder, mostly through fileBuilder, and runs a
 * fresh Engine's Scan on them. It then checks the counts, the per-file summaries, the walk order
 * and the warnings, and which candidates are skipped. CommonTags is always called with the scanId
 * of the last successful Scan, so the order of calls matters: a failed Scan keeps the earlier
 * session, and a successful one replaces it.
 */
#include "scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "batch_files.h"
#include "dicom_builder.h"
#include "tags.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

// A file with a patient name, a study UID and a series UID, plus a modality unless it is empty.
// Leaving the modality out gives a file with exactly one tag fewer, which the tag-order and
// study-count tests rely on.
std::string dicomFile(const std::string& study, const std::string& series, const std::string& modality,
                      const std::string& patient = "DOE^JOHN") {
  fileBuilder b;
  if (!modality.empty()) b.text(0x00080060, "CS", modality);
  b.text(0x00100010, "PN", patient);
  b.text(0x0020000D, "UI", study);
  b.text(0x0020000E, "UI", series);
  return b.build();
}

// A failed scan is recorded as a non-fatal failure with the engine's message, and an empty Tree is
// answered so that the test can go on to its own checks.
Tree scanOk(Engine& engine, const std::vector<std::string>& paths, bool recursive = true) {
  auto got = engine.Scan(paths, recursive);
  EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
  return got ? *got : Tree();
}

// The relative paths in the order the scan lists its files, so the walk order and the removal of
// duplicates can be compared in one expectation.
std::vector<std::string> relativePaths(const Tree& tree) {
  std::vector<std::string> out;
  for (const auto& f : tree["files"]) out.push_back(f["relativePath"].get<std::string>());
  return out;
}

// readme.txt is not a candidate, so total is 3. It counts fake.dcm and SHORT.DCM, which both fail
// as DICOM, and noext, which is valid even without an extension.
TEST(Scan, CandidatesCountsAndSummaries) {
  tempFolder dir;
  dir.write("in/fake.dcm", "not dicom at all");
  dir.write("in/noext", dicomFile("1.2.1", "1.2.1.1", "CT"));
  dir.write("in/readme.txt", "hello");
  dir.write("in/SHORT.DCM", "x");
  auto engine = Engine::New();
  const Tree t = scanOk(*engine, {dir.file("in")});
  EXPECT_EQ(t["total"], 3);
  EXPECT_EQ(t["valid"], 1);
  EXPECT_EQ(t["unreadable"], 2);
  // Byte order puts the upper-case 'S' (0x53) before the lower-case 'f' (0x66), which gives
  // SHORT.DCM, fake.dcm, noext.
  EXPECT_EQ(relativePaths(t), (std::vector<std::string>{"SHORT.DCM", "fake.dcm", "noext"}));  // byte order
  const Tree& valid = t["files"][2];
  EXPECT_EQ(valid["status"], "valid");
  EXPECT_EQ(valid["modality"], "CT");
  EXPECT_EQ(valid["patientName"], "DOE^JOHN");
  EXPECT_EQ(valid["tags"]["00100010"], "DOE^JOHN");
  // Binary elements are not shown as text: the meta version element shows only its VR and its
  // length in bytes.
  EXPECT_EQ(valid["tags"]["00020001"], "[OB · 2 bytes]");
  EXPECT_EQ(valid["name"], "noext");
  EXPECT_EQ(valid["fileName"], "noext");
  EXPECT_FALSE(valid.contains("error"));
  const Tree& bad = t["files"][1];
  EXPECT_EQ(bad["status"], "invalid");
  EXPECT_EQ(bad["valid"], false);
  EXPECT_EQ(bad["tagCount"], 0);
  EXPECT_EQ(bad["error"], "需要带 DICM 文件头的标准 DICOM 文件");
  EXPECT_FALSE(bad.contains("transferSyntax"));
  // Only candidates count towards totalBytes: 16 bytes of "not dicom at all", plus 1 byte of "x",
  // plus the valid file. The 5 bytes of readme.txt are left out.
  EXPECT_EQ(t["stats"]["totalBytes"], 16 + 1 + static_cast<std::int64_t>(dicomFile("1.2.1", "1.2.1.1", "CT").size()));
  EXPECT_EQ(t["messages"][0], "源文件只读；导出保留原传输语法和像素数据");
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.items()) keys.push_back(k);
  // The top-level keys come in a fixed insertion order, so a reordering in the engine fails here
  // too.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"scanId", "sources", "total", "valid", "unreadable", "warnings", "warningCount",
                                      "studies", "series", "modalities", "files", "elapsedMs", "stats", "messages"}));
}

// The summary of every file, whatever texts it shares with other files: keys in their fixed order,
// tags in file order, display texts trimmed or summarised, and named texts only from text VRs.
TEST(Scan, SummariesKeepTheirKeysAndTexts) {
  tempFolder dir;
  fileBuilder first;
  first.text(0x00080060, "CS", "CT")
      .add(explicitElement(0x00081030, "LO", std::string("HEAD\0 ", 6)))
      .add(sequence(0x00081140, {item(explicitElement(0x00081150, "UI", padded("1.2", "UI")))}))
      .text(0x00100010, "PN", "DOE^JOHN")
      .add(explicitElement(0x00100020, "UN", "ID01"))
      .us(rowsTag, 4);
  dir.write("s/1.dcm", first.build());
  dir.write("s/2.dcm", dicomFile("1.2.1", "1.2.1.1", "CT"));
  dir.write("s/3.dcm", "junk");
  auto engine = Engine::New();
  const Tree t = scanOk(*engine, {dir.file("s")});
  auto keys = [](const Tree& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
  };
  const std::vector<std::string> common = {"id",    "path",   "name",     "fileName", "relativePath", "size",
                                           "valid", "status", "warnings", "tags",     "tagCount",     "hasSequence"};
  std::vector<std::string> valid = common;
  for (const char* k : {"transferSyntax", "patientId", "patientName", "studyDescription", "seriesDescription",
                        "modality", "studyInstanceUid", "seriesInstanceUid"}) {
    valid.push_back(k);
  }
  std::vector<std::string> invalid = common;
  invalid.push_back("error");
  const Tree& one = t["files"][0];
  EXPECT_EQ(keys(one), valid);
  EXPECT_EQ(keys(t["files"][1]), valid);
  EXPECT_EQ(keys(t["files"][2]), invalid);
  // The nested item's element does not appear: only top-level tags are listed. The sequence counts
  // as one of the 11 tags, beside the 5 meta elements.
  EXPECT_EQ(keys(one["tags"]),
            (std::vector<std::string>{"00020000", "00020001", "00020002", "00020003", "00020010", "00080060",
                                      "00081030", "00081140", "00100010", "00100020", "00280010"}));
  // The listing trims the trailing space but keeps the NUL. The stored studyDescription drops
  // both.
  EXPECT_EQ(one["tags"]["00081030"], std::string("HEAD\0", 5)) << "as the tag list shows it";
  EXPECT_EQ(one["tags"]["00081140"], "[Sequence]");
  // The UN element is summarised like binary data, so patientId stays empty even though its bytes
  // are readable.
  EXPECT_EQ(one["tags"]["00100020"], "[UN · 4 bytes]");
  EXPECT_EQ(one["tags"]["00280010"], "[US · 2 bytes]");
  EXPECT_EQ(one["tagCount"], 11);
  EXPECT_EQ(one["hasSequence"], true);
  EXPECT_EQ(one["studyDescription"], "HEAD") << "the stored value";
  EXPECT_EQ(one["patientId"], "");  // not a text VR
  // The first file has no series UID element, so the named text is empty and not missing.
  EXPECT_EQ(one["seriesInstanceUid"], "");
  EXPECT_EQ(one["transferSyntax"], "1.2.840.10008.1.2.1");
  const Tree& two = t["files"][1];
  EXPECT_EQ(two["modality"], "CT");
  EXPECT_EQ(two["patientName"], "DOE^JOHN");
  EXPECT_EQ(two["hasSequence"], false);
  EXPECT_NE(one["id"], two["id"]);
  EXPECT_EQ(t["files"][2]["tags"], Tree::object());
  EXPECT_EQ(t["files"][2]["warnings"], Tree::array());
  // The tag table reads the same texts.
  const auto rows = engine->CommonTags(t["scanId"], "doe");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["present"], 2);
  EXPECT_EQ((*rows)[0]["sample"], "DOE^JOHN");
}

// Files with the same tags in the same order share what is kept of that order; each keeps its own
// texts, and a file whose tags differ (one more, one fewer) keeps its own order.
TEST(Scan, FilesOfOneTagOrderKeepTheirOwnTexts) {
  tempFolder dir;
  dir.write("s/1.dcm", dicomFile("1.1", "1.1.1", "CT", "ONE"));
  dir.write("s/2.dcm", dicomFile("1.2", "1.2.1", "", "TWO"));  // no modality: a shorter order
  dir.write("s/3.dcm", dicomFile("1.3", "1.3.1", "MR", "THREE"));
  fileBuilder more;
  more.text(0x00080060, "CS", "US").text(0x00100010, "PN", "FOUR").text(0x00100020, "LO", "ID4");
  more.text(0x0020000D, "UI", "1.4").text(0x0020000E, "UI", "1.4.1");
  dir.write("s/4.dcm", more.build());
  auto engine = Engine::New();
  const Tree t = scanOk(*engine, {dir.file("s")});
  ASSERT_EQ(t["files"].size(), 4u);
  const auto own = [&](std::size_t i) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : t["files"][i]["tags"].items()) {
      // Meta elements are the same in every built file, so only the file's own elements are
      // compared.
      if (k.rfind("0002", 0) != 0) out[k] = v.get<std::string>();  // the meta group is alike in all
    }
    return out;
  };
  using texts = std::map<std::string, std::string>;
  EXPECT_EQ(own(0), (texts{{"00080060", "CT"}, {"00100010", "ONE"}, {"0020000D", "1.1"}, {"0020000E", "1.1.1"}}));
  EXPECT_EQ(own(1), (texts{{"00100010", "TWO"}, {"0020000D", "1.2"}, {"0020000E", "1.2.1"}}));
  EXPECT_EQ(own(2), (texts{{"00080060", "MR"}, {"00100010", "THREE"}, {"0020000D", "1.3"}, {"0020000E", "1.3.1"}}));
  EXPECT_EQ(
      own(3),
      (texts{
          {"00080060", "US"}, {"00100010", "FOUR"}, {"00100020", "ID4"}, {"0020000D", "1.4"}, {"0020000E", "1.4.1"}}));
  // The file without a modality has one tag fewer than the first file, and the file with a patient
  // ID has one more.
  EXPECT_EQ(t["files"][1]["tagCount"], t["files"][0]["tagCount"].get<int>() - 1);
  EXPECT_EQ(t["files"][3]["tagCount"], t["files"][0]["tagCount"].get<int>() + 1);
  // A query by tag text finds the row that only the fourth file holds.
  const auto rows = engine->CommonTags(t["scanId"], "00100020");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["present"], 1);
  EXPECT_EQ((*rows)[0]["sample"], "ID4");
}

// Studies and series are counted as distinct UIDs across all files. Here that is 1.1 and 1.2, then
// 9.9 and 9.8. Modalities count only files that hold one, so the third file is left out.
TEST(Scan, StudiesSeriesModalities) {
  tempFolder dir;
  dir.write("a/1.dcm", dicomFile("1.1", "9.9", "MR"));
  dir.write("a/2.dcm", dicomFile("1.2", "9.9", "MR"));  // one series in two studies
  dir.write("a/3.dcm", dicomFile("1.2", "9.8", ""));    // no modality
  auto engine = Engine::New();
  const Tree t = scanOk(*engine, {dir.file("a")});
  EXPECT_EQ(t["studies"], 2);
  EXPECT_EQ(t["series"], 2);
  EXPECT_EQ(t["modalities"], Tree({{"MR", 2}}));
}

TEST(Scan, WalkRules) {
  tempFolder dir;
  const std::string file = dicomFile("1", "2", "CT");
  dir.write("src/a.dcm", file);
  dir.write("src/sub/b.dcm", file);
  // The backup folder's copy, the link and the named pipe all end in .dcm. None of them is listed.
  dir.write("src/.selvane-backups/original-1.dcm.bak", file);
  ASSERT_EQ(::symlink(dir.file("src/a.dcm").c_str(), dir.file("src/link.dcm").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("src/pipe.dcm").c_str(), 0600), 0);
  auto engine = Engine::New();
  // The same file directly and through its folder is listed once; the first walk decides.
  Tree t = scanOk(*engine, {dir.file("src/a.dcm"), dir.file("src"), dir.file("src/sub/b.dcm")});
  EXPECT_EQ(relativePaths(t), (std::vector<std::string>{"a.dcm", "sub/b.dcm"}));
  // Every given source is reported, even one whose files another source had already listed.
  EXPECT_EQ(t["sources"].size(), 3u);
  // Without recursion only the folder's own files are read, so sub/b.dcm is left out.
  t = scanOk(*engine, {dir.file("src")}, false);
  EXPECT_EQ(relativePaths(t), (std::vector<std::string>{"a.dcm"}));
  // A source that is itself a link is resolved and scanned.
  ASSERT_EQ(::symlink(dir.file("src").c_str(), dir.file("srclink").c_str()), 0);
  t = scanOk(*engine, {dir.file("srclink")});
  // The source is reported by its resolved folder, not by the link's name.
  EXPECT_EQ(t["sources"][0], dir.file("src"));
  EXPECT_EQ(relativePaths(t), (std::vector<std::string>{"a.dcm", "sub/b.dcm"}));
  // The backup folder itself holds nothing for a scan.
  const auto none = engine->Scan({dir.file("src/.selvane-backups")}, true);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "未找到 DICOM 文件");
  // Relative paths with "." and ".." are made absolute and clean.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  t = scanOk(*engine, {"./src/sub/../a.dcm"});
  EXPECT_EQ(t["files"][0]["path"], dir.file("src/a.dcm"));
}

// Temporaries that a kill left behind: a complete staged single-file edit and a truncated batch
// output. Neither is a source: a later batch of the folder must neither export the first as a
// second file nor fail on the second.
TEST(Scan, StrayTemporariesOfTheEngineAreNotSources) {
  batchSetup b;
  const std::string file = sampleDicom();
  b.source("a.dcm", file);
  // Names in the engine's temporary patterns: an edit stage, a batch output cut to 300 bytes, and
  // a report. The scan skips all three.
  b.source(".selvane-edit-8842.partial", file);
  b.source("sub/.selvane-77.partial", file.substr(0, 300));
  b.source("sub/.selvane-report-5.partial", "{\"jobId\":");
  // Names that only resemble the engine's stay the user's files.
  b.source("sub/.selvane-draft.partial", file);
  const auto scanned = b.scan();
  ASSERT_TRUE(scanned.has_value()) << scanned.error().message;
  EXPECT_EQ(relativePaths(*scanned), (std::vector<std::string>{"a.dcm", "sub/.selvane-draft.partial"}));
  // The draft is a full copy of the sample, so it counts as valid beside a.dcm. The preview then
  // plans 2 files.
  EXPECT_EQ((*scanned)["valid"], 2);
  const auto preview = b.engine->Preview(b.request);
  ASSERT_TRUE(preview.has_value()) << preview.error().message;
  EXPECT_EQ((*preview)["stats"]["total"], 2);

  // Given directly, a stray temporary is passed over like a file that is no candidate.
  const auto direct = b.engine->Scan({b.dir.file("src/.selvane-edit-8842.partial")}, true);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().message, "未找到 DICOM 文件");
}

TEST(Scan, FailuresKeepTheEarlierSession) {
  tempFolder dir;
  dir.write("ok/a.dcm", dicomFile("1", "2", "CT"));
  dir.write("empty/readme.txt", "x");
  auto engine = Engine::New();
  const Tree first = scanOk(*engine, {dir.file("ok")});
  const std::string scanID = first["scanId"];
  struct failure {
    std::vector<std::string> paths;
    std::string message;
  } cases[] = {
      {{dir.file("empty")}, "未找到 DICOM 文件"},
      {{dir.file("missing")}, "输入路径不可访问"},
      {{dir.file("ok"), dir.file("missing")}, "输入路径不可访问"},
      {{""}, "输入路径无效"},
      {{std::string("/tmp/a\0b", 8)}, "输入路径无效"},
  };
  for (const auto& c : cases) {
    const auto got = engine->Scan(c.paths, true);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, c.message);
    // After each failure the earlier scanId still answers.
    EXPECT_TRUE(engine->CommonTags(scanID, "").has_value()) << c.message;
  }
  // A later successful scan makes the earlier identifier unknown.
  scanOk(*engine, {dir.file("ok")});
  const auto stale = engine->CommonTags(scanID, "");
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().message, "请先选择并扫描 DICOM 文件");
}

TEST(Scan, UnreadableFilesAndFoldersAreWarnings) {
  // Permissions do not stop root from reading, so the locked files would count.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  tempFolder dir;
  dir.write("s/a.dcm", dicomFile("1", "2", "CT"));
  dir.write("s/b.dcm", "x");
  dir.write("s/c.dcm", "x");
  dir.write("s/locked/d.dcm", "x");
  ::chmod(dir.file("s/b.dcm").c_str(), 0);
  ::chmod(dir.file("s/c.dcm").c_str(), 0);
  ::chmod(dir.file("s/locked").c_str(), 0);
  auto engine = Engine::New();
  const Tree t = scanOk(*engine, {dir.file("s")});
  // One warning for each unreadable file and one for the unreadable folder, in that order. The
  // unreadable files are not counted in total.
  EXPECT_EQ(t["warnings"], Tree({"部分文件无法读取", "部分文件无法读取", "部分目录无法读取"}));
  EXPECT_EQ(t["warningCount"], 3);
  EXPECT_EQ(t["total"], 1);
}

TEST(Scan, AllInvalidStillSucceeds) {
  tempFolder dir;
  dir.write("x/a.dcm", "junk");
  auto engine = Engine::New();
  const Tree t = scanOk(*engine, {dir.file("x")});
  EXPECT_EQ(t["valid"], 0);
  EXPECT_EQ(t["studies"], 0);
  EXPECT_EQ(t["series"], 0);
  EXPECT_TRUE(t["modalities"].empty());
  // Even with no valid file the table answers a fixed set of 12 rows, all zero. Occurrence is 0.0
  // instead of a division by zero.
  const auto rows = engine->CommonTags(t["scanId"], "");
  ASSERT_TRUE(rows.has_value());
  std::vector<std::string> tags;
  for (const auto& r : *rows) {
    tags.push_back(r["tag"]);
    EXPECT_EQ(r["present"], 0);
    EXPECT_EQ(r["total"], 0);
    EXPECT_EQ(r["occurrence"], 0.0);
    EXPECT_EQ(r["sample"], "");
  }
  EXPECT_EQ(tags, (std::vector<std::string>{"00080050", "00080080", "00080090", "00081030", "0008103E", "00100010",
                                            "00100020", "00100030", "00100040", "0020000D", "0020000E", "00200010"}));
}

TEST(TagTable, CountsSamplesEditabilityAndQuery) {
  tempFolder dir;
  dir.write("t/1.dcm", dicomFile("1", "2", "", "FIRST"));
  dir.write("t/2.dcm", dicomFile("1", "2", "CT"));
  fileBuilder b;
  // The third file has a modality and a private element but no patient name or UIDs.
  b.text(0x00080060, "CS", "MR").text(0x00091001, "LO", "private");
  dir.write("t/3.dcm", b.build());
  auto engine = Engine::New();
  const Tree t = scanOk(*engine, {dir.file("t")});
  const auto rows = engine->CommonTags(t["scanId"], "");
  ASSERT_TRUE(rows.has_value());
  auto row = [&](const std::string& tag) {
    for (const auto& r : *rows) {
      if (r["tag"] == tag) return r;
    }
    return Tree();
  };
  const Tree modality = row("00080060");
  EXPECT_EQ(modality["present"], 2);
  EXPECT_EQ(modality["total"], 3);
  // Two of three files hold a modality: 2 / 3 gives about 0.667. The sample comes from the first
  // file in scan order that holds it, which is 2.dcm's CT.
  EXPECT_DOUBLE_EQ(modality["occurrence"].get<double>(), 2.0 / 3.0);
  EXPECT_EQ(modality["sample"], "CT");
  EXPECT_EQ(modality["editable"], true);
  EXPECT_EQ(modality["risk"], "");
  EXPECT_EQ(modality["sensitive"], false);
  const Tree priv = row("00091001");
  EXPECT_EQ(priv["keyword"], "Unknown");
  EXPECT_EQ(priv["name"], "Unknown");
  // The private element was written as LO but is shown as UN. The tag is unknown, so it is
  // read-only with a risk note.
  EXPECT_EQ(priv["vr"], "UN");
  EXPECT_EQ(priv["vm"], "unknown");
  EXPECT_EQ(priv["editable"], false);
  EXPECT_EQ(priv["risk"], "只读结构标签");
  EXPECT_EQ(row("00100010")["sensitive"], true);
  EXPECT_EQ(row("00100010")["sample"], "FIRST");
  EXPECT_EQ(row("00020010")["editable"], false);
  // Rows come strictly ascending by their tag text.
  for (std::size_t i = 1; i < rows->size(); ++i) {
    EXPECT_LT((*rows)[i - 1]["tag"].get<std::string>(), (*rows)[i]["tag"].get<std::string>());
  }
  struct q {
    std::string query;
    std::vector<std::string> tags;
  } queries[] = {
      {"  MODALITY ", {"00080060"}},
      {"first", {"00100010"}},
      {"0020000", {"00020000", "0020000D", "0020000E"}},
      {"no such thing", {}},
  };
  for (const auto& c : queries) {
    const auto got = engine->CommonTags(t["scanId"], c.query);
    ASSERT_TRUE(got.has_value());
    std::vector<std::string> tags;
    for (const auto& r : *got) tags.push_back(r["tag"]);
    EXPECT_EQ(tags, c.tags) << c.query;
  }
}

// The sample of the tag table is the element as the file's tag listing shows it.
TEST(TagTable, SamplesReadAsTheTagListsReadThem) {
  // Each case builds a one-element file and checks that three views agree on its text: the table
  // sample, the scan summary and InspectFile's listing.
  const struct {
    const char* name;
    const char* syntax;
    std::string charset;
    tagNumber tag;
    const char* vr;
    std::string value;
    std::string sample;
  } cases[] = {
      {"Latin-1 name", explicitLE, "ISO_IR 100", 0x00100010, "PN", "Buc^J\xE9r\xF4me", "Buc^Jérôme"},
      {"GBK name", explicitLE, "GBK", 0x00100010, "PN", "\xD5\xC5\xC8\xFD", "张三"},
      {"UTF-8 description", explicitLE, "ISO_IR 192", 0x00081030, "LO", "\xE8\x84\x91 CT", "脑 CT"},
      {"high bytes without a set, padded", explicitLE, "", 0x00100010, "PN", "J\xE9r",
       "非 ASCII 原始文本 · 4 字节 · 4AE97220"},
      {"unsupported set", explicitLE, "ISO_IR 144", 0x00081030, "LO", "HEAD",
       "未支持字符集的原始文本 · 4 字节 · 48454144"},
      {"private creator of an implicit file", implicitLE, "", 0x00090010, "LO", "GEMS_IDEN_01", "GEMS_IDEN_01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempFolder dir;
    fileBuilder b(c.syntax);
    // The character set element is written only for cases that name one, so the empty cases test a
    // file without it.
    if (!c.charset.empty()) b.text(charsetTag, "CS", c.charset);
    b.text(c.tag, c.vr, c.value);
    const std::string path = dir.write("t/a.dcm", b.build());
    auto engine = Engine::New();
    const Tree t = scanOk(*engine, {dir.file("t")});
    const auto rows = engine->CommonTags(t["scanId"], "");
    ASSERT_TRUE(rows.has_value());
    Tree row;
    for (const auto& r : *rows) {
      // The last row whose tag matches is kept. If no row matches, row stays empty and the
      // expectations below fail.
      if (r["tag"] == tagText(c.tag)) row = r;
    }
    EXPECT_EQ(row["sample"], c.sample);
    EXPECT_EQ(row["vr"], c.vr);
    EXPECT_EQ(t["files"][0]["tags"][tagText(c.tag)], c.sample);
    const auto listing = InspectFile(path);
    ASSERT_TRUE(listing.has_value()) << listing.error().message;
    for (const auto& r : listing->Rows) {
      if (r.Tag == tagText(c.tag)) {
        EXPECT_EQ(r.Value, c.sample) << "the tag list";
      }
    }
    if (c.tag == 0x00100010) {
      EXPECT_EQ(t["files"][0]["patientName"], c.value) << "the stored value stays";
    }
    if (c.tag == 0x00090010) {
      // A private creator is read as LO even in an implicit file, yet it stays read-only.
      EXPECT_EQ(row["editable"], false);
    }
  }
}

}  // namespace
}  // namespace dicomcore
