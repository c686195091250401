/*
 * Tests rule application against small documents built in memory. Each test builds bytes with
 * fileBuilder, parses them, and applies rules with a fresh or shared uidMemo. It then checks both
 * the returned change records and the document's bytes after reparsing. A table test covers every
 * action and missing-element behaviour, and the others cover record layout, disabled and chained
 * rules, character-set and VR refusals, regex templates, UID memoisation and implicit encoding.
 */
#include "apply.h"

#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "rule_builder.h"
#include "tags.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

// A parse failure is reported but yields an empty document, so the calling test keeps running.
document parse(const std::string& bytes) {
  auto doc = parseDocument(std::make_shared<const std::string>(bytes));
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().message);
  return doc ? std::move(*doc) : document();
}

// 0008103E is present but empty, while 00100030 and 00081040 are absent; the clear, set-missing
// and replace-missing cases rely on this.
document sample(const std::string& charset = "", bool implicit = false) {
  fileBuilder b(implicit ? implicitLE : explicitLE);
  if (!charset.empty()) b.text(charsetTag, "CS", charset);
  b.text(0x00080020, "DA", "20240101")
      .text(0x00081030, "LO", "HEAD CT")
      .text(0x0008103E, "LO", "")
      .text(0x00100010, "PN", "DOE^JOHN")
      .text(0x00100020, "LO", "A12B3")
      .text(0x0020000D, "UI", "1.2.3");
  return parse(b.build());
}

Rule rule(std::string action, std::string tag, std::optional<std::string> value = std::nullopt,
          std::string missing = "") {
  return dicomtest::editRule(std::move(action), std::move(tag), std::move(value), "r", std::move(missing));
}

struct actionCase {
  const char* name;
  Rule rule;
  std::optional<std::string> error;
  bool changed;
  // These are the expected record values, where absent means null. For generate_uid the after
  // value is not compared, since the UID is new on each run.
  std::optional<std::string> before, after;
};

TEST(ApplyRules, ActionTable) {
  Rule copy = rule("copy", "00081030");
  copy.SourceTag = "00100020";
  Rule copyMissing = copy;
  copyMissing.SourceTag = "00100030";
  // This rule is not marked as regex, so "\d+" is searched literally and A12B3 has no match,
  // giving no change.
  Rule literal = rule("replace", "00100020");
  literal.Search = "\\d+";
  literal.Replace = "[$1]";
  // The missing target with the default add behaviour starts from an empty value, and replacing
  // nothing in it still creates an empty element.
  Rule replaceMissing = rule("replace", "00081040");
  replaceMissing.Search = "x";
  const actionCase cases[] = {
      {"set present", rule("set", "00100010", "ROE^JANE"), {}, true, "DOE^JOHN", "ROE^JANE"},
      {"set same value", rule("set", "00100010", "DOE^JOHN"), {}, false, {}, {}},
      {"set trailing blanks", rule("set", "00100010", "DOE^JOHN  "), {}, true, "DOE^JOHN", "DOE^JOHN"},
      {"set missing add", rule("set", "00100030", "19700101"), {}, true, {}, "19700101"},
      {"set missing empty behaviour", rule("set", "00100030", "19700101", ""), {}, true, {}, "19700101"},
      {"set missing skip", rule("set", "00100030", "19700101", "skip"), {}, false, {}, {}},
      {"set missing error", rule("set", "00100030", "19700101", "error"), "必需修改的标签不存在", false, {}, {}},
      {"set invalid value", rule("set", "00080020", "20240230"), "DA 必须为有效日期 YYYYMMDD", false, {}, {}},
      {"copy", copy, {}, true, "HEAD CT", "A12B3"},
      {"copy missing source", copyMissing, "复制来源标签不存在或不是文本", false, {}, {}},
      {"clear", rule("clear", "00081030"), {}, true, "HEAD CT", ""},
      {"clear already empty", rule("clear", "0008103E"), {}, false, {}, {}},
      {"clear missing add", rule("clear", "00081040"), {}, false, {}, {}},
      {"remove", rule("remove", "00081030"), {}, true, "HEAD CT", {}},
      {"remove missing add", rule("remove", "00081040", std::nullopt, "add"), {}, false, {}, {}},
      {"remove missing error", rule("remove", "00081040", std::nullopt, "error"), "必需修改的标签不存在", false, {}, {}},
      {"prefix", rule("prefix", "00081030", "X "), {}, true, "HEAD CT", "X HEAD CT"},
      {"suffix", rule("suffix", "00081030", " Y"), {}, true, "HEAD CT", "HEAD CT Y"},
      {"suffix missing", rule("suffix", "00081040", "Y"), {}, true, {}, "Y"},
      {"literal replace without match", literal, {}, false, {}, {}},
      {"literal replace creates empty", replaceMissing, {}, true, {}, ""},
      {"generate uid", rule("generate_uid", "0020000D"), {}, true, "1.2.3", {}},
      {"unknown action", rule("rename", "00100010"), "不支持的编辑动作", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    document doc = sample();
    // Keeps the bytes from before the rule is applied, to show that a no-change case writes
    // nothing.
    const std::string before = *doc.bytes();
    uidMemo memo;
    // Each case starts from a fresh sample and memo so the cases cannot affect each other.
    const auto got = applyRules(doc, {c.rule}, memo, "f1", "a.dcm", "/in/a.dcm");
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, *c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error().message;
    if (!c.changed) {
      EXPECT_TRUE(got->empty());
      EXPECT_EQ(*doc.bytes(), before);
      continue;
    }
    ASSERT_EQ(got->size(), 1u);
    const Tree& r = (*got)[0];
    EXPECT_EQ(r["before"], c.before ? Tree(*c.before) : Tree(nullptr));
    if (c.rule.Action != "generate_uid") {
      EXPECT_EQ(r["after"], c.after ? Tree(*c.after) : Tree(nullptr));
    }
    const tagNumber tag = *parseTag(c.rule.TargetTag);
    const auto reparsed = parse(*doc.bytes());
    // Reparsing checks the encoded element itself: the stored value must equal the record's after,
    // and a removed tag must be gone.
    if (c.after || c.rule.Action == "generate_uid") {
      EXPECT_EQ(reparsed.value(tag), r["after"].get<std::string>());
    } else {
      EXPECT_EQ(reparsed.find(tag), nullptr);
    }
  }
}

TEST(ApplyRules, RecordKeysAndSensitivity) {
  document doc = sample();
  uidMemo memo;
  const auto got =
      applyRules(doc, {rule("set", "00100010", "X"), rule("set", "00081030", "Y")}, memo, "f1", "a.dcm", "/in/a.dcm");
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  std::vector<std::string> keys;
  // The key order is asserted too, in the order changeRecord writes the keys.
  for (const auto& [k, v] : (*got)[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "fileId", "fileName", "path", "ruleId", "tag", "keyword", "before",
                                            "after", "status", "sensitive"}));
  EXPECT_EQ((*got)[0]["id"], "f1:r");
  EXPECT_EQ((*got)[0]["keyword"], "PatientName");
  EXPECT_EQ((*got)[0]["status"], "changed");
  // PatientName is in group 0010 and so is sensitive; 00081030 is not.
  EXPECT_EQ((*got)[0]["sensitive"], true);
  EXPECT_EQ((*got)[1]["sensitive"], false);
  EXPECT_EQ((*got)[1]["tag"], "00081030");
}

TEST(ApplyRules, DisabledRulesAndCumulativeRules) {
  document doc = sample();
  uidMemo memo;
  Rule broken = rule("set", "not a tag", "x");
  broken.Enabled = false;
  // A disabled rule with an invalid tag is dropped before checking, so it neither fails nor
  // changes anything.
  auto got = applyRules(doc, {broken}, memo, "f", "n", "p");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
  broken.Enabled = true;
  got = applyRules(doc, {broken}, memo, "f", "n", "p");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "标签格式无效");
  // The suffix rule sees the value the set rule wrote, so its before is A and its after is AB.
  got = applyRules(doc, {rule("set", "00081030", "A"), rule("suffix", "00081030", "B")}, memo, "f", "n", "p");
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[1]["before"], "A");
  EXPECT_EQ((*got)[1]["after"], "AB");
}

TEST(ApplyRules, CharacterSetAndVRGuard) {
  for (const auto& [charset, ok] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {"ISO_IR 100", false}, {"ISO_IR 192", true}, {"ISO_IR 192\\GB18030", false}}) {
    document doc = sample(charset);
    uidMemo memo;
    const auto got = applyRules(doc, {rule("set", "00100010", "张^三")}, memo, "f", "n", "p");
    EXPECT_EQ(got.has_value(), ok) << charset;
    if (!ok) {
      EXPECT_EQ(got.error().message, "当前字符集不支持写入非 ASCII 值；中文修改需要 ISO_IR 192 UTF-8 文件");
    }
  }
  fileBuilder b;
  // Stores PatientName as LO instead of the dictionary's PN, so even a remove is refused.
  b.add(explicitElement(0x00100010, "LO", "DOE "));
  document doc = parse(b.build());
  uidMemo memo;
  const auto got = applyRules(doc, {rule("remove", "00100010")}, memo, "f", "n", "p");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "实际标签 VR 与字典不一致，拒绝修改");
}

TEST(ApplyRules, RegexReplacementTable) {
  struct regexCase {
    std::string text, search, replace, want;
  } cases[] = {
      {"A12B3", "(\\d+)", "[$1]", "A[12]B[3]"},
      {"A12B3", "(\\d)(\\d)?", "<${1}x${2}>", "A<1x2>B<3x>"},
      {"A12B3", "(?P<num>\\d+)", "#${num}", "A#12B#3"},
      {"A12B3", "(\\d+)", "$$1", "A$1B$1"},
      {"A12B3", "(\\d+)", "$1x", "AB"},  // $1x names group "1x", which does not exist
      {"A12B3", "(\\d+)", "$9", "AB"},
      {"ABC", "x*", "-", "-A-B-C-"},
      {"中文", "x*", "|", "|中|文|"},
      {"ABC", "^", "^", "^ABC"},
      {"ABC", "C$", "!", "AB!"},
      {"AAA", "A*", "x", "x"},
      {"BAAB", "A*", "-", "-B-B-"},
      {"a.b", "\\.", "$", "a$b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search + " -> " + c.replace);
    fileBuilder b;
    // The UTF-8 character set lets the Chinese input pass the write check.
    b.text(charsetTag, "CS", "ISO_IR 192").text(0x00081030, "LO", c.text);
    document doc = parse(b.build());
    Rule r = rule("replace", "00081030");
    r.Regex = true;
    r.Search = c.search;
    r.Replace = c.replace;
    uidMemo memo;
    const auto got = applyRules(doc, {r}, memo, "f", "n", "p");
    ASSERT_TRUE(got.has_value()) << got.error().message;
    // A case whose wanted text equals the input expects no record at all, as with "$1x" and "$9"
    // turning "A12B3" into "AB" only where they differ.
    if (c.want == c.text) {
      EXPECT_TRUE(got->empty());
    } else {
      ASSERT_EQ(got->size(), 1u);
      EXPECT_EQ((*got)[0]["after"], c.want);
    }
  }
}

TEST(ApplyRules, GeneratedUIDsFollowTheMemo) {
  auto file = [](const std::optional<std::string>& study) {
    fileBuilder b;
    if (study) b.text(0x0020000D, "UI", *study);
    return parse(b.build());
  };
  // a and b share a value and c has another. d is empty and e has no element, so those two key by
  // file id and get distinct UIDs.
  const std::vector<std::pair<std::string, std::optional<std::string>>> files{
      {"a", "1.2.3"}, {"b", "1.2.3"}, {"c", "1.2.4"}, {"d", ""}, {"e", std::nullopt}};
  uidMemo memo;
  std::vector<std::string> uids;
  std::vector<Tree> first;
  for (const auto& [id, study] : files) {
    document doc = file(study);
    const auto got = applyRules(doc, {rule("generate_uid", "0020000D")}, memo, id, id, id);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_EQ(got->size(), 1u);
    uids.push_back((*got)[0]["after"]);
    first.push_back((*got)[0]);
  }
  EXPECT_EQ(uids[0], uids[1]);
  EXPECT_NE(uids[0], uids[2]);
  EXPECT_NE(uids[3], uids[4]);
  EXPECT_NE(uids[3], uids[0]);
  EXPECT_EQ(memo.count("0020000D::d"), 1u);
  EXPECT_EQ(memo.count("0020000D:1.2.3"), 1u);
  // A second application with the same memo reproduces every record.
  for (std::size_t i = 0; i < files.size(); ++i) {
    document doc = file(files[i].second);
    const auto got =
        applyRules(doc, {rule("generate_uid", "0020000D")}, memo, files[i].first, files[i].first, files[i].first);
    ASSERT_TRUE(got.has_value());
    // Whole-record equality shows the memo hands back the stored UID rather than a new one.
    EXPECT_EQ((*got)[0], first[i]);
  }
}

TEST(ApplyRules, ImplicitFilesStayImplicit) {
  // The input is implicit VR little endian, and the set must not switch the file to explicit
  // encoding.
  document doc = sample("", true);
  uidMemo memo;
  const auto got = applyRules(doc, {rule("set", "00100010", "ROE")}, memo, "f", "n", "p");
  ASSERT_TRUE(got.has_value());
  const document again = parse(*doc.bytes());
  EXPECT_TRUE(again.implicit);
  EXPECT_EQ(again.value(0x00100010), "ROE");
}

}  // namespace
}  // namespace dicomcore
