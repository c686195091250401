/*
 * Tests for the output-path helpers and for the preview step of a batch. The helpers are called
 * directly, while each preview test builds a batchSetup, scans it and drives its engine through
 * Preview and then Execute. A successful preview stores an approval that Execute must match; a
 * failed preview drops it, and a request changed after preview makes Execute refuse. The
 * rule-count tests read process-wide counters, so they compare a snapshot taken before and after
 * instead of absolute values.
 */
#include "preview.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "batch_files.h"
#include "files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

// Turns a result into its error message, or "(success)" when it holds a value, so that a success
// and each refusal can be compared as one string.
std::string messageOf(const Result<Tree>& r) { return r ? std::string("(success)") : r.error().message; }

// The rows show that paths are compared by whole components after "." and ".." are folded as text.
// "/a/bc" is not below "/a/b", "/a/b/../c" leaves it, "/a/b/..c" names a child, and a relative
// path is never within.
TEST(OutputPaths, WithinIsLexical) {
  const struct {
    const char* path;
    const char* base;
    bool in;
  } rows[] = {
      {"/a/b", "/a/b", true},     {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},      {"/x", "/", true},        {"/a/b/../c", "/a/b", false},
      {"/a/b/..c", "/a/b", true}, {"a/b", "/a", false},     {"/a/./b/", "/a", true},
  };
  for (const auto& r : rows) EXPECT_EQ(within(r.path, r.base), r.in) << r.path << " in " << r.base;
}

TEST(OutputPaths, CanonicalFormResolvesTheExistingPrefixOnly) {
  tempFolder dir;
  dir.mkdir("real/inner");
  ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("link").c_str()), 0);
  // The expected paths start from the temp folder's own resolved path, since canonicalOutput
  // resolves links anywhere in the existing prefix, including the temp folder itself.
  char* resolvedRaw = ::realpath(dir.path().c_str(), nullptr);
  const std::string base(resolvedRaw);
  std::free(resolvedRaw);
  // "link/inner" exists and resolves through the link to "real/inner"; the missing "new/deeper" is
  // appended as written.
  EXPECT_EQ(canonicalOutput(dir.file("link/inner/new/deeper")).value(), base + "/real/inner/new/deeper");
  // "x" does not exist, so "x/.." is folded as text rather than resolved, giving "real/y".
  EXPECT_EQ(canonicalOutput(dir.file("link/./x/../y")).value(), base + "/real/y");
  EXPECT_FALSE(std::filesystem::exists(dir.file("real/y")));  // nothing is created
  const struct {
    std::string path;
    const char* message;
  } refusals[] = {
      {"", "请选择输出目录"},
      {"  \t ", "请选择输出目录"},
      {std::string("/tmp/a\0b", 8), "输出路径无效"},
  };
  // The third path is built with an explicit length of 8 so that the embedded NUL byte is kept; it
  // is refused with a different message from the blank ones.
  for (const auto& r : refusals) EXPECT_EQ(canonicalOutput(r.path).error().message, r.message);
  ASSERT_EQ(::symlink("missing-target", dir.file("dangling").c_str()), 0);
  // A link whose target is missing is an existing name that cannot be resolved, so it is refused
  // instead of being treated as part of the missing rest.
  EXPECT_EQ(canonicalOutput(dir.file("dangling/x")).error().message, "输出路径不可访问");
}

TEST(OutputPaths, RenamedCandidates) {
  const struct {
    const char* name;
    int n;
    const char* out;
  } rows[] = {{"a.dcm", 1, "a_1.dcm"}, {"a", 2, "a_2"}, {"x.tar.dcm", 1, "x.tar_1.dcm"}, {"d.1/f", 3, "d.1/f_3"}};
  for (const auto& r : rows) EXPECT_EQ(renamedCandidate(r.name, r.n), r.out);
}

TEST(Preview, TreeRecordsAndApprovalWithoutWritingAnything) {
  batchSetup b;
  b.source("a/one.dcm");
  b.source("b/two.dcm");
  b.source("c/three.dcm", sampleDicom(sampleSpec().withStudy("1.2.826.0.1.3680043.10.77")));
  ASSERT_TRUE(b.scan().has_value());
  b.request.PreserveStructure = true;
  const auto tree = b.engine->Preview(b.request);
  ASSERT_TRUE(tree.has_value()) << messageOf(tree);
  std::vector<std::string> keys;
  for (const auto& [k, v] : tree->items()) keys.push_back(k);
  // The comparison is of the exact key order of the answer, not only the set of keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"previewId", "scanId", "changedFiles", "skippedFiles", "failedFiles",
                                            "changeCount", "changes", "warnings", "stats"}));
  EXPECT_EQ((*tree)["scanId"], b.request.ScanID);
  EXPECT_EQ((*tree)["changedFiles"], 3);
  EXPECT_EQ((*tree)["changeCount"], 6);
  EXPECT_EQ((*tree)["changes"].size(), 6u);
  EXPECT_EQ((*tree)["stats"], (Tree{{"total", 3}, {"changed", 3}, {"skipped", 0}, {"failed", 0}}));
  // One new UID per old value, shared across files.
  const auto& c = (*tree)["changes"];
  EXPECT_EQ(c[0]["fileName"], "one.dcm");
  EXPECT_EQ(c[0]["after"], "ROE^JANE");
  EXPECT_EQ(c[1]["after"], c[3]["after"]);
  // The third source was built with a different study value, so its generated UID differs from the
  // one the first two files share.
  EXPECT_NE(c[1]["after"], c[5]["after"]);
  // The preview wrote nothing, not even the output folder.
  EXPECT_FALSE(std::filesystem::exists(b.request.OutputDir));

  // A preview that fails drops the approval the earlier one stored.
  auto bad = b.request;
  // "overwrite" is not among the strategies accepted in ConflictStrategies (error, empty, skip,
  // auto_rename).
  bad.ConflictStrategy = "overwrite";
  EXPECT_EQ(messageOf(b.engine->Preview(bad)), "输出冲突策略无效");
  EXPECT_EQ(messageOf(b.engine->Execute(b.request)), "请先预览，并保持规则及输出设置与预览一致");
  EXPECT_FALSE(std::filesystem::exists(b.request.OutputDir));
}

// The value of a tag as the file's own tag listing shows it.
std::string listedValue(const std::string& path, const std::string& tag) {
  // Failures come back as bracketed text rather than aborting, so a mismatch shows in the
  // comparison message.
  const auto listing = InspectFile(path);
  if (!listing) return "(no listing: " + listing.error().message + ")";
  for (const auto& r : listing->Rows) {
    if (r.Tag == tag) return r.Value;
  }
  return "(not listed)";
}

TEST(Preview, ValuesAreShownAsTheTagListsShowThemAndStoredForTheApproval) {
  batchSetup b;
  const std::string latin =
      b.source("latin.dcm", sampleDicom(sampleSpec().withCharset("ISO_IR 100").withPatient("Buc^J\xE9r\xF4me")));
  const std::string bare = b.source("bare.dcm", sampleDicom(sampleSpec().withPatient("J\xE9r")));
  ASSERT_TRUE(b.scan().has_value());
  b.request.Rules = {editRule("set", "00100010", "ROE^JANE", "name"), editRule("remove", "00081030", {}, "gone")};
  const auto tree = b.engine->Preview(b.request);
  ASSERT_TRUE(tree.has_value()) << messageOf(tree);
  const auto& c = (*tree)["changes"];
  ASSERT_EQ(c.size(), 4u);
  const struct {
    std::string path;
    const char* before;
    const char* beforeShown;
  } names[] = {{bare, "J\xE9r", "非 ASCII 原始文本 · 4 字节 · 4AE97220"}, {latin, "Buc^J\xE9r\xF4me", "Buc^Jérôme"}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i].path);
    // Changes are grouped per file in rule order, two rules per file, so the name change is at 2i
    // and the removal at 2i+1.
    const Tree& name = c[2 * i];
    EXPECT_EQ(name["before"], names[i].before) << "the stored value";
    EXPECT_EQ(name["beforeDisplay"], names[i].beforeShown);
    EXPECT_EQ(name["beforeDisplay"], listedValue(names[i].path, "00100010"));
    EXPECT_EQ(name["afterDisplay"], "ROE^JANE");
    const Tree& gone = c[2 * i + 1];
    EXPECT_EQ(gone["beforeDisplay"], "HEAD CT");
    // A removal has no value afterwards, so both of its after fields are null rather than empty
    // strings.
    EXPECT_TRUE(gone["after"].is_null());
    EXPECT_TRUE(gone["afterDisplay"].is_null());
  }
  // The approval holds the stored values: the execution compares and writes them.
  const auto done = b.engine->Execute(b.request);
  ASSERT_TRUE(done.has_value()) << messageOf(done);
  EXPECT_EQ((*done)["succeeded"], 2) << done->dump(1, ' ', false, Tree::error_handler_t::replace);
}

TEST(Preview, TextTypedIntoAUTF8FileIsShownAsWritten) {
  batchSetup b;
  b.source("utf8.dcm", sampleDicom(sampleSpec().withCharset("ISO_IR 192").withPatient("\xE5\xBC\xA0^\xE4\xB8\x89")));
  ASSERT_TRUE(b.scan().has_value());
  // The suffix is given with a trailing blank, which does not appear in the stored or displayed
  // result checked below.
  b.request.Rules = {editRule("suffix", "00100010", "\xE5\x9B\x9B ", "name")};
  const auto tree = b.engine->Preview(b.request);
  ASSERT_TRUE(tree.has_value()) << messageOf(tree);
  const Tree& change = (*tree)["changes"][0];
  EXPECT_EQ(change["beforeDisplay"], "张^三");
  EXPECT_EQ(change["after"], "张^三四");
  EXPECT_EQ(change["afterDisplay"], "张^三四");
}

TEST(Preview, RulesThatChangeNothingStillPlanEveryFile) {
  batchSetup b;
  b.source("one.dcm");
  // For this sample the rule changes nothing, yet Execute still writes the one file with zero
  // changes, because every scanned file gets a plan.
  b.request.Rules = {editRule("set", "00100010", "DOE^JOHN")};
  ASSERT_TRUE(b.scan().has_value());
  const auto tree = b.engine->Preview(b.request);
  ASSERT_TRUE(tree.has_value()) << messageOf(tree);
  EXPECT_EQ((*tree)["changedFiles"], 0);
  EXPECT_EQ((*tree)["changeCount"], 0);
  const auto done = b.engine->Execute(b.request);
  ASSERT_TRUE(done.has_value()) << messageOf(done);
  EXPECT_EQ((*done)["succeeded"], 1);
  EXPECT_EQ((*done)["files"][0]["changeCount"], 0);
}

TEST(Preview, ConflictStrategies) {
  const struct {
    const char* strategy;
    const char* error;
    int skipped;
    std::vector<std::string> outputs;
  } rows[] = {
      {"error", "输出文件已存在，请选择空目录或其他冲突策略", 0, {}},
      {"", "输出文件已存在，请选择空目录或其他冲突策略", 0, {}},
      {"skip", nullptr, 1, {"x.dcm"}},
      {"auto_rename", nullptr, 0, {"x.dcm", "x_1.dcm"}},
  };
  for (const auto& r : rows) {
    batchSetup b;
    // The two sources share a base name and structure is not preserved, so both map to the same
    // output name and the second one conflicts.
    b.source("a/x.dcm");
    b.source("b/x.dcm");
    ASSERT_TRUE(b.scan().has_value());
    b.request.ConflictStrategy = r.strategy;
    const auto tree = b.engine->Preview(b.request);
    // An empty strategy refuses just like "error".
    if (r.error) {
      EXPECT_EQ(messageOf(tree), r.error) << r.strategy;
      continue;
    }
    ASSERT_TRUE(tree.has_value()) << messageOf(tree);
    EXPECT_EQ((*tree)["skippedFiles"], r.skipped);
    EXPECT_EQ((*tree)["stats"]["total"], 2);
    const auto done = b.engine->Execute(b.request);
    ASSERT_TRUE(done.has_value()) << messageOf(done);
    EXPECT_EQ((*done)["skipped"], r.skipped);
    std::vector<std::string> names;
    // Only base names are compared, since the output folder is a temporary path.
    for (const auto& f : (*done)["files"]) names.push_back(baseName(f["outputPath"].get<std::string>()));
    EXPECT_EQ(names, r.outputs) << r.strategy;
  }

  // Existing names of any kind are taken: a file, a folder, a dangling link.
  batchSetup b;
  b.source("x.dcm");
  b.source("y");
  b.source("z.tar.dcm");
  b.dir.write("out/x.dcm", "old");
  b.dir.write("out/x_1.dcm", "old");
  b.dir.mkdir("out/y");
  ASSERT_EQ(::symlink("nowhere", b.dir.file("out/z.tar.dcm").c_str()), 0);
  ASSERT_TRUE(b.scan().has_value());
  b.request.ConflictStrategy = "auto_rename";
  const auto tree = b.engine->Preview(b.request);
  ASSERT_TRUE(tree.has_value()) << messageOf(tree);
  const auto done = b.engine->Execute(b.request);
  ASSERT_TRUE(done.has_value()) << messageOf(done);
  std::vector<std::string> names;
  for (const auto& f : (*done)["files"]) names.push_back(baseName(f["outputPath"].get<std::string>()));
  // "x_1.dcm" is already taken, so the count goes on to 2; the folder "y" and the dangling link
  // also count as taken names.
  EXPECT_EQ(names, (std::vector<std::string>{"x_2.dcm", "y_1", "z.tar_1.dcm"}));
  // The existing file keeps its contents: a rename never writes over a name that is taken.
  EXPECT_EQ(readAll(b.dir.file("out/x.dcm")), "old");
}

TEST(Preview, OutputFolderPlacement) {
  const struct {
    const char* name;
    std::string (*output)(const tempFolder&);
    const char* error;
  } rows[] = {
      {"the source folder", [](const tempFolder& d) { return d.file("src"); },
       "输出目录必须位于源文件夹之外，避免覆盖或混入源文件"},
      {"inside it", [](const tempFolder& d) { return d.file("src/a/out"); },
       "输出目录必须位于源文件夹之外，避免覆盖或混入源文件"},
      {"inside it by a link", [](const tempFolder& d) { return d.file("alias/out"); },
       "输出目录必须位于源文件夹之外，避免覆盖或混入源文件"},
      {"only blanks", [](const tempFolder&) { return std::string("   "); }, "请选择输出目录"},
      {"a sibling", [](const tempFolder& d) { return d.file("out"); }, nullptr},
      {"a parent of the source", [](const tempFolder& d) { return d.path(); }, nullptr},
  };
  for (const auto& r : rows) {
    batchSetup b;
    b.source("a/one.dcm");
    // The link is made for every row, so the "alias/out" row reaches "src/out" only through it.
    ASSERT_EQ(::symlink(b.dir.file("src").c_str(), b.dir.file("alias").c_str()), 0);
    ASSERT_TRUE(b.scan().has_value());
    b.request.OutputDir = r.output(b.dir);
    b.request.PreserveStructure = true;
    const auto tree = b.engine->Preview(b.request);
    EXPECT_EQ(messageOf(tree), r.error ? r.error : "(success)") << r.name;
  }
  // A file given directly: its folder is the source folder.
  batchSetup b;
  const std::string file = b.source("one.dcm");
  ASSERT_TRUE(b.scan({file}).has_value());
  // The output need not be below the file's own subfolder: "src/out" is refused because "src" is
  // the folder that holds the given file.
  b.request.OutputDir = b.dir.file("src/out");
  EXPECT_EQ(messageOf(b.engine->Preview(b.request)), "输出目录必须位于源文件夹之外，避免覆盖或混入源文件");
}

TEST(Preview, RefusalsInTheirOrder) {
  batchSetup b;
  b.source("one.dcm");
  b.source("broken.dcm", "not a dicom file at all");
  ASSERT_TRUE(b.scan().has_value());
  // An unparseable file refuses the preview before any of the later checks are reached.
  EXPECT_EQ(messageOf(b.engine->Preview(b.request)), "存在无法解析或不支持的文件，请移除后重新扫描");
  std::filesystem::remove(b.dir.file("src/broken.dcm"));
  ASSERT_TRUE(b.scan().has_value());

  auto unknown = b.request;
  unknown.ScanID = "elsewhere";
  EXPECT_EQ(messageOf(b.engine->Preview(unknown)), "扫描已失效，请重新扫描");

  auto invalid = b.request;
  // The date rule must fail its own check; the test takes the expected message from Validate
  // instead of restating it.
  invalid.Rules.push_back(editRule("set", "00080020", "2024-01-01"));
  const auto problem = Validate(invalid.Rules.back());
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(messageOf(b.engine->Preview(invalid)), problem->message);

  auto none = b.request;
  for (auto& r : none.Rules) r.Enabled = false;
  EXPECT_EQ(messageOf(b.engine->Preview(none)), "请至少添加并启用一条修改规则");

  // A disabled rule is not validated, but it is part of what was approved.
  auto disabled = invalid;
  disabled.Rules.back().Enabled = false;
  // Only enabled rules are validated, so this preview passes and stores an approval that includes
  // the disabled rule.
  ASSERT_TRUE(b.engine->Preview(disabled).has_value());
  auto edited = disabled;
  edited.Rules.back().Value = "2024-01-02";
  // Changing the disabled rule's value still changes the request, so the approval no longer
  // matches and nothing is written.
  EXPECT_EQ(messageOf(b.engine->Execute(edited)), "请先预览，并保持规则及输出设置与预览一致");
  EXPECT_FALSE(std::filesystem::exists(b.request.OutputDir));
}

// A link among the existing folders of the output: execution walks them without following links
// and would refuse every such file, so the preview refuses at once and names the link, every time.
TEST(Preview, ALinkInsideTheOutputFolderIsNamedAtOnce) {
  const struct {
    const char* name;
    const char* link;   // made inside "out", pointing at "elsewhere"
    const char* named;  // the link the message names, below "out"; none when the preview passes
  } rows[] = {
      {"the source's folder", "a", "a"},
      {"a folder above it", "a/b", "a/b"},
      {"beside the planned folders", "c", nullptr},
      {"where a file is planned", "a/b/one.dcm", nullptr},  // an existing name: the conflict strategy decides
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    batchSetup b;
    b.source("a/b/one.dcm");
    ASSERT_TRUE(b.scan().has_value());
    b.request.PreserveStructure = true;
    b.request.ConflictStrategy = "auto_rename";
    b.dir.mkdir("elsewhere");
    const std::string link = b.dir.file(std::string("out/") + r.link);
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    ASSERT_EQ(::symlink(b.dir.file("elsewhere").c_str(), link.c_str()), 0);
    // The expected message names the link by its full path below the canonical output root.
    const std::string root = canonicalOutput(b.dir.file("out")).value();
    const std::string expected =
        r.named ? "输出目录包含符号链接，请删除后重试：" + joinPath(root, r.named) : "(success)";
    EXPECT_EQ(messageOf(b.engine->Preview(b.request)), expected);
    // The second preview must give the same answer, so nothing the first one did is carried over.
    EXPECT_EQ(messageOf(b.engine->Preview(b.request)), expected);
    if (r.named) continue;
    const auto done = b.engine->Execute(b.request);
    ASSERT_TRUE(done.has_value()) << messageOf(done);
    EXPECT_EQ((*done)["succeeded"], 1);
    // Nothing was written through the link into the folder it points at.
    EXPECT_TRUE(std::filesystem::is_empty(b.dir.file("elsewhere")));
  }
}

// Rules are checked once for a whole batch, preview and execution together, however many files
// there are: the execution takes the form its preview checked.
TEST(CheckedRules, EachRuleIsCheckedAndCompiledOnceForTheWholeBatch) {
  batchSetup b;
  for (const char* name : {"one.dcm", "two.dcm", "three.dcm"}) b.source(name);
  ASSERT_TRUE(b.scan().has_value());
  Rule words = editRule("replace", "00081030", {}, "words");
  words.Search = "(\\w+) (\\w+)";
  words.Replace = "$2 $1";
  words.Regex = true;
  // The disabled rule carries an invalid tag; since disabled rules are never checked, it neither
  // fails the batch nor adds to the count.
  Rule off = editRule("set", "not a tag", "x", "off");
  off.Enabled = false;
  b.request.Rules.push_back(words);
  b.request.Rules.push_back(off);

  const ruleCheckCounts before = ruleChecksSoFar();
  const auto preview = b.engine->Preview(b.request);
  ASSERT_TRUE(preview.has_value()) << messageOf(preview);
  const auto done = b.engine->Execute(b.request);
  ASSERT_TRUE(done.has_value()) << messageOf(done);
  const ruleCheckCounts after = ruleChecksSoFar();
  // The count does not grow with the three files, and covers preview and execution together: the
  // execution reuses the checked rules from its approval.
  EXPECT_EQ(after.rules - before.rules, 3u);  // the enabled ones
  EXPECT_EQ(after.expressions - before.expressions, 1u);

  EXPECT_EQ((*done)["succeeded"], 3);
  std::size_t swapped = 0;
  for (const auto& change : (*preview)["changes"]) {
    if (change["ruleId"] == "words") {
      // The regex swaps the two words of "HEAD CT", so each of the three files gets "CT HEAD".
      EXPECT_EQ(change["after"], "CT HEAD");
      ++swapped;
    }
  }
  EXPECT_EQ(swapped, 3u);
  const auto written = readDocument(b.dir.file("out/one.dcm"));
  ASSERT_TRUE(written.doc.has_value());
  EXPECT_EQ(written.doc->value(0x00081030), "CT HEAD");
}

TEST(CheckedRules, ABadRuleRefusesTheBatchOnceWithTheMessageOfItsCheck) {
  Rule badRegex = editRule("replace", "00081030", {}, "bad");
  badRegex.Search = "(unclosed";
  badRegex.Regex = true;
  Rule badVR = editRule("set", "00100010", "X", "bad");
  // The rule's VR differs from the dictionary VR of its target, which is refused on its own.
  badVR.VR = "LO";
  const Rule cases[] = {editRule("set", "0010,00zz", "X", "bad"),
                        editRule("set", "7FE00010", "X", "bad"),
                        editRule("set", "00100030", "not a date", "bad"),
                        editRule("prefix", "0020000D", "9.", "bad"),
                        editRule("wipe", "00100010", {}, "bad"),
                        badRegex,
                        badVR};
  for (const Rule& bad : cases) {
    SCOPED_TRACE(bad.TargetTag + " " + bad.Action);
    // Validate is called before the counter snapshot is taken, since it counts as a check too.
    const auto expected = Validate(bad);
    ASSERT_TRUE(expected.has_value());
    const std::vector<Rule> rules = {editRule("set", "00100010", "ROE^JANE", "good"), bad};
    const auto checked = checkRules(rules);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message, expected->message);

    batchSetup b;
    for (const char* name : {"one.dcm", "two.dcm", "three.dcm"}) b.source(name);
    ASSERT_TRUE(b.scan().has_value());
    b.request.Rules = rules;
    const ruleCheckCounts before = ruleChecksSoFar();
    EXPECT_EQ(messageOf(b.engine->Preview(b.request)), expected->message);
    // Two checks, one for the good rule and one for the bad one, however many files there are.
    EXPECT_EQ(ruleChecksSoFar().rules - before.rules, 2u);  // not once per file
    // The refused preview stored no approval, so Execute refuses and no output folder appears.
    EXPECT_EQ(messageOf(b.engine->Execute(b.request)), "请先预览，并保持规则及输出设置与预览一致");
    EXPECT_FALSE(std::filesystem::exists(b.dir.file("out")));
  }
}

}  // namespace
}  // namespace dicomcore
