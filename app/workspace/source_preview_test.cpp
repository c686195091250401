/*
 * Tests the source tag listing: its key, one request per key, dropping of late or foreign answers,
 * failed and empty answers, demonstration rows, search, indent, the full-value link and dialog,
 * and the list's texts. Requests are held by a fake inspector until each test answers them, in any
 * order it chooses.
 */
#include "workspace/source_preview.h"

#include <gtest/gtest.h>

#include "fake_inspectors.h"
#include "test_window.h"

namespace selvane {
namespace {

using testing::fileOf;
using testing::heldTagRequests;
using testing::listingOf;

// Two files, a and b, in a scan "scan-1", with the inspector bound to held requests so nothing
// answers on its own.
struct tagFixture {
  std::unique_ptr<Workspace> w = NewWorkspace(engineCalls{}, std::make_shared<manualTaskRunner>());
  heldTagRequests requests;
  workspaceFile a = fileOf("f1", "a.dcm"), b = fileOf("f2", "b.dcm");

  tagFixture() {
    w->inspectSource = requests.bind();
    w->scan = workspaceScan{};
    w->scan->ScanID = "scan-1";
    w->scan->Files = {a, b};
  }
  // The Tag of each row currently shown for f, or nothing while there are no rows.
  std::vector<std::string> shownTags(const workspaceFile& f) const {
    std::vector<std::string> out;
    if (auto rows = sourceTagRows(*w, f)) {
      for (const auto& r : *rows) out.push_back(r.Tag);
    }
    return out;
  }
};

TEST(SourceTags, KeyJoinsScanFileAndPathAndIsEmptyWithoutAScan) {
  tagFixture f;
  // fileOf puts each file under /data/study/, which gives the path part of the key.
  EXPECT_EQ(sourceTagKey(*f.w, f.a), "scan-1:f1:/data/study/a.dcm");
  f.w->scan.reset();
  EXPECT_EQ(sourceTagKey(*f.w, f.a), "");
}

TEST(SourceTags, TheSameKeyAsksOnceAndOnlyTheLatestAnswerIsShown) {
  tagFixture f;
  ensureSourceTags(*f.w, f.a);
  ensureSourceTags(*f.w, f.a);
  ASSERT_EQ(f.requests.size(), 1u) << "the same key twice is one request";
  EXPECT_EQ(f.requests.held[0].path, "/data/study/a.dcm");
  EXPECT_TRUE(f.w->sourceTags.loading);
  // Taken so the test can check that loading another file moves the list back to the top.
  const auto generation = f.w->tagsList.generation;

  ensureSourceTags(*f.w, f.b);  // another file while a's listing is still loading
  ASSERT_EQ(f.requests.size(), 2u);
  EXPECT_GT(f.w->tagsList.generation, generation) << "a new listing starts at the top";
  // b's request, index 1, answers first; a's answer, index 0, then arrives under b's key and must
  // change nothing.
  f.requests.answer(1, listingOf(f.b.Path, {"00100020"}), std::nullopt);
  f.requests.answer(0, listingOf(f.a.Path, {"00100010"}), std::nullopt);  // a answers last
  // Loading is false from b's answer; a's dropped answer must not have brought a listing back.
  EXPECT_FALSE(f.w->sourceTags.loading);
  EXPECT_EQ(f.shownTags(f.b), std::vector<std::string>{"00100020"});

  // Two quick re-reads: only the second answer counts.
  loadSourceTags(*f.w, f.b);
  loadSourceTags(*f.w, f.b);
  // The two reloads are requests 2 and 3. The second answers first, and the late first one is
  // ignored.
  f.requests.answer(3, listingOf(f.b.Path, {"2"}), std::nullopt);
  f.requests.answer(2, listingOf(f.b.Path, {"1"}), std::nullopt);
  EXPECT_EQ(f.shownTags(f.b), std::vector<std::string>{"2"});
}

TEST(SourceTags, AnswersForAnotherScanOrAfterAResetAreDropped) {
  tagFixture f;
  ensureSourceTags(*f.w, f.a);
  const std::uint64_t before = f.w->sourceTags.request;
  // The reset gives a request number no held callback carries, so request 0's answer is dropped.
  f.w->resetSourceTags();
  EXPECT_GT(f.w->sourceTags.request, before) << "a reset never takes the counter back";
  f.requests.answer(0, listingOf(f.a.Path, {"x"}), std::nullopt);
  EXPECT_FALSE(f.w->sourceTags.preview);
  // The reset leaves nothing loading, and the dropped answer does not set loading either.
  EXPECT_FALSE(f.w->sourceTags.loading);

  ensureSourceTags(*f.w, f.a);
  ASSERT_EQ(f.requests.size(), 2u) << "after a reset the same file loads again";
  EXPECT_GT(f.w->sourceTags.request, before + 1);
  // The held callback captured "scan-1", so its answer no longer matches once the scan ID changes.
  f.w->scan->ScanID = "scan-2";  // a new scan with the same file identity arrives meanwhile
  f.requests.answer(1, listingOf(f.a.Path, {"x"}), std::nullopt);
  EXPECT_FALSE(f.w->sourceTags.preview);
}

TEST(SourceTags, AFailureShowsItsTextAndIsRetriedOnlyByARead) {
  tagFixture f;
  ensureSourceTags(*f.w, f.a);
  // The error text is appended to the load-failed prefix.
  f.requests.answer(0, std::nullopt, Error{"文件不存在"});
  EXPECT_EQ(f.w->sourceTags.err, "无法读取文件的完整 Tag：文件不存在");
  EXPECT_FALSE(f.w->sourceTags.loading);
  // The key still matches the failed state, so ensureSourceTags asks nothing.
  ensureSourceTags(*f.w, f.a);
  EXPECT_EQ(f.requests.size(), 1u) << "a failed load is not retried by itself";

  loadSourceTags(*f.w, f.a);
  ASSERT_EQ(f.requests.size(), 2u);
  EXPECT_EQ(f.w->sourceTags.err, "");
  // An answer with neither a listing nor an error shows the 'no tags' text.
  f.requests.answer(1, std::nullopt, std::nullopt);  // neither a listing nor an error
  EXPECT_EQ(f.w->sourceTags.err, "文件没有可读取的 Tag。");
}

TEST(SourceTags, NoRequestInTheDemonstrationWithoutScanOrWithoutInspector) {
  // Demonstration, no scan, and a null inspector; each must send no request and leave loading
  // false.
  for (const auto& c : testing::noRequestCases([](Workspace& w) { w.inspectSource = nullptr; })) {
    tagFixture f;
    c.set(*f.w);
    ensureSourceTags(*f.w, f.a);
    loadSourceTags(*f.w, f.a);
    EXPECT_EQ(f.requests.size(), 0u) << c.why;
    EXPECT_FALSE(f.w->sourceTags.loading) << c.why;
  }
}

TEST(SourceTags, DemonstrationRowsComeFromTheFileTagsSortedWithTheTableNames) {
  tagFixture f;
  f.w->demo = true;
  // Three notations of a tag key; each is normalized to eight hex digits for Path and Tag.
  f.a.Tags = {{"(0010,0020)", "P-1"}, {"0008,0060", "CT"}, {"(0010,0010)", "DOE"}};
  // The only catalogue entry, 00100010, gives its keyword, VR and Chinese name.
  f.w->tags = {workspaceTag{"00100010", "PatientName", "患者姓名", "PN", true, ""}};
  const auto rows = demonstrationTagRows(*f.w, f.a);
  ASSERT_EQ(rows.size(), 3u);
  // Sorted by path: 00080060, then 00100010, then 00100020.
  EXPECT_EQ(rows[0].Path, "00080060");
  EXPECT_EQ(rows[0].Keyword, "0008,0060") << "a tag the table lacks keeps its key as keyword";
  EXPECT_EQ(rows[0].VR, "");
  EXPECT_EQ(rows[1].Tag, "00100010");
  EXPECT_EQ(rows[1].Keyword, "PatientName");
  EXPECT_EQ(rows[1].VR, "PN");
  EXPECT_EQ(rows[2].Value, "P-1");
  // The Chinese catalogue name finds the row although no field of the row holds it.
  const auto found = matchingTagRows(*f.w, rows, "患者姓名");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Tag, "00100010");
  EXPECT_EQ(tagListFooter(*f.w, 1, 3), "1 / 3 个 Tag · 合成演示字段，非实际文件");
}

TEST(SourceTags, SearchKeepsRowsByTheirFieldsOrByTagIdentity) {
  tagFixture f;
  // The Tag is the last eight characters of the path, so a nested path ends in its own tag.
  auto row = [](const std::string& path, std::string keyword, std::string vr, std::string value) {
    TagValue r;
    r.Path = path;
    r.Tag = path.substr(path.size() - 8);
    r.Keyword = std::move(keyword);
    r.VR = std::move(vr);
    r.Value = std::move(value);
    return r;
  };
  const std::vector<TagValue> rows = {
      row("00100010", "PatientName", "PN", "DOE^JOHN"),
      row("00081110[1]/00081150", "ReferencedSOPClassUID", "UI", "1.2.3"),
      row("0008103E", "SeriesDescription", "LO", "Thorax"),
  };
  const struct {
    const char* query;
    std::vector<std::uint32_t> kept;
  } cases[] = {
      {"", {0, 1, 2}},         {"  ", {0, 1, 2}}, {"(0010,0010)", {0}},  // typed with parentheses and a comma
      {"0008,103e", {2}},                                                // identity, either case
      {"patientname pn", {0}},                                           // spans the keyword and the VR
      {"00081110[1]/", {1}},                                             // the nested path
      {"thorax", {2}},         {"doe^john", {0}}, {"nothing", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(matchingTagRowIndices(*f.w, rows, c.query), c.kept) << c.query;
}

TEST(SourceTags, IndentAndTheFullValueLinkFollowTheRow) {
  // Indent is 8 per level, clamped at 0 below and at 5 levels above.
  const struct { int depth, indent; } indents[] = {{0, 0}, {1, 8}, {5, 40}, {7, 40}, {-1, 0}};
  for (const auto& c : indents) EXPECT_EQ(tagIndent(c.depth), c.indent) << c.depth;

  // Sixty-four copies of a three-byte UTF-8 character: 192 bytes but only 64 code points.
  const std::string cjk64 = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "值";
    return s;
  }();
  const struct {
    std::string value;
    bool truncated, link;
    const char* why;
  } links[] = {
      {std::string(64, 'a'), false, false, "64 code points on one line"},
      {std::string(65, 'a'), false, true, "65 code points"},
      {cjk64, false, false, "64 code points of three bytes each"},
      {cjk64 + "a", false, true, "65 multi-byte code points"},
      {"a\rb", false, true, "a carriage return"},
      {"a\nb", false, true, "a line feed"},
      {"short", true, true, "a cut value"},
      {"", false, false, "empty"},
  };
  for (const auto& c : links) {
    TagValue r;
    r.Path = "00100010";
    r.Value = c.value;
    r.Truncated = c.truncated;
    EXPECT_EQ(needsFullValue(r), c.link) << c.why;
  }
  TagValue cut;
  cut.Path = "7FE00010";
  cut.Truncated = true;
  // The label is the link text, one blank, then the row's path.
  EXPECT_EQ(fullValueLinkLabel(cut), "查看已读取值（超长值已截断） 7FE00010");
  cut.Truncated = false;
  EXPECT_EQ(fullValueLinkText(cut), "查看完整值");
}

TEST(FullValue, OpensWithACopyOfTheRowAndCopiesItsValue) {
  tagFixture f;
  std::vector<std::string> clipboard;
  TagValue row;
  row.Path = "00204000";
  row.Keyword = "ImageComments";
  row.VR = "LT";
  row.Value = "line 1\nline 2";
  openFullValue(*f.w, "a.dcm", row);
  // Changed after opening, to show the dialog kept its own copy of the row.
  row.Value = "changed afterwards";
  EXPECT_TRUE(f.w->fullTag.open);
  EXPECT_FALSE(f.w->fullTag.copied);
  EXPECT_EQ(f.w->fullTag.row.Value, "line 1\nline 2") << "the dialog works on its own copy";
  EXPECT_EQ(fullValueHeading(f.w->fullTag.row), "00204000  ·  ImageComments  ·  LT");

  copyFullValue(*f.w);
  // copyText is not set yet, so copied must stay false.
  EXPECT_FALSE(f.w->fullTag.copied) << "without a clipboard writer nothing happens";
  f.w->copyText = [&](const std::string& t) { clipboard.push_back(t); };
  copyFullValue(*f.w);
  EXPECT_EQ(clipboard, std::vector<std::string>{"line 1\nline 2"});
  EXPECT_TRUE(f.w->fullTag.copied);
  EXPECT_FALSE(f.w->canImportSources()) << "an open dialog holds imports back";

  // Reopening resets copied, even though the last opening was copied.
  openFullValue(*f.w, "a.dcm", row);
  EXPECT_FALSE(f.w->fullTag.copied) << "every opening starts uncopied";
  closeFullValue(*f.w);
  EXPECT_FALSE(f.w->fullTag.open);
}

TEST(SourceTags, TheEmptyListAndTheFooterNameTheView) {
  tagFixture f;
  // The default workspace is not the single viewer, so the general 'no match' text applies.
  EXPECT_EQ(tagListEmptyText(*f.w), "没有匹配的 Tag");
  EXPECT_EQ(tagListFooter(*f.w, 4, 4), "4 / 4 个 Tag · 实际文件 · 含数值与 Sequence");
  // In the single viewer the common-tags text applies only until all tags are shown.
  f.w->singleViewer = true;
  EXPECT_EQ(tagListEmptyText(*f.w), "常用标签中没有匹配项，可点击「显示全部标签」继续查找。");
  f.w->singleViewerAllTags = true;
  EXPECT_EQ(tagListEmptyText(*f.w), "没有匹配的 Tag");
  EXPECT_EQ(commonTagListFooter(2, 12, 80), "常用标签 2 / 12 · 全部 80 个 Tag");
}

}  // namespace
}  // namespace selvane
