/*
 * Tests the rule layer: Validate's verdict and the message it reports, which check wins when
 * several fail, the editable policy per tag and VR, the JSON encoding and decoding of rules and
 * job requests, and UID generation from 16 bytes. Rules start from `rule`, which sets only target
 * and action, and are varied by `with`, which applies a lambda to a copy. The table tests compare
 * the message Validate yields with an expected string, where an empty expected message means the
 * rule passes.
 */
#include "rules.h"

#include <gtest/gtest.h>

#include "outcome.h"
#include "rule_builder.h"
#include "tags.h"
#include "values.h"

namespace dicomcore {
namespace {

// Expected message for every tag the policy refuses to edit; many cases below share it.
const std::string readOnly = "此标签只读；像素、序列、文件元信息及图像结构标签不可修改";
// Expected message whenever Condition holds anything but null, even false, 0 or an empty string.
const std::string conditionRefused = "暂不支持条件规则，请删除条件后重试";

// editRule receives the action before the target, so the arguments swap here. The id it yields is
// rule-1, which the JSON test below expects in its output.
Rule rule(std::string target, std::string action) {
  return dicomtest::editRule(std::move(action), std::move(target), std::nullopt, "rule-1", "");
}

// Takes the rule by value and changes that copy, so each case derives its variant inline and no
// case alters a rule another case uses.
template <class F>
Rule with(Rule r, F&& change) {
  change(r);
  return r;
}

// One row of the Validate table: a trace name, the rule, and the message expected back.
struct validateCase {
  const char* name;
  Rule rule;
  std::string message;  // empty: valid
};

TEST(Validate, EachRuleIsAcceptedOrRefusedWithItsMessage) {
  // A set rule needs Value, so this helper always fills it in. A case that wants Value absent
  // calls rule() directly, as "set absent" does.
  const auto set = [](std::string target, std::string value) {
    return with(rule(std::move(target), "set"), [&](Rule& r) { r.Value = std::move(value); });
  };
  // Targets come as (gggg,eeee) or as eight bare hex digits; anything else fails the format check.
  // The read-only rows cover structural tags, group lengths (element 0000), odd private groups,
  // the 0002 meta group, a sequence, a numeric VR, an unknown element and a group past 0026.
  const validateCase cases[] = {
      {"set name", set("(0010,0010)", "DOE^JANE"), ""},
      {"set empty", set("00100010", ""), ""},
      {"vr matches", with(set("00100010", "DOE^JANE"), [](Rule& r) { r.VR = "PN"; }), ""},
      {"vr differs", with(set("00100010", "DOE^JANE"), [](Rule& r) { r.VR = "LO"; }), "VR 与标准标签字典不一致"},
      {"vr empty", with(set("00100010", "DOE^JANE"), [](Rule& r) { r.VR = ""; }), ""},
      {"bad tag", set("0010,001", "x"), "标签格式无效"},
      {"non-hex tag", set("0010001G", "x"), "标签格式无效"},
      {"rows", set("(0028,0010)", "1"), readOnly},
      {"sop instance", set("(0008,0018)", "1.2"), readOnly},
      {"sop class", set("(0008,0016)", "1.2"), readOnly},
      {"charset", set("(0008,0005)", "ISO_IR 192"), readOnly},
      {"length to nothing", set("(0008,0001)", "1"), readOnly},
      {"group length", set("(0010,0000)", "1"), readOnly},
      {"private", set("(0009,1001)", "x"), readOnly},
      {"meta", set("(0002,0010)", "1.2"), readOnly},
      {"sequence", set("(0008,1115)", ""), readOnly},
      {"numeric", set("(0018,9219)", "1"), readOnly},  // SS
      {"unknown in range", set("(0010,7777)", "x"), readOnly},
      {"odd group", set("(0011,0010)", "x"), readOnly},
      {"beyond 0026", set("(0032,1060)", "x"), readOnly},
      {"condition null", with(set("00100010", "A"), [](Rule& r) { r.Condition = nullptr; }), ""},
      {"condition false", with(set("00100010", "A"), [](Rule& r) { r.Condition = false; }), conditionRefused},
      {"condition 0", with(set("00100010", "A"), [](Rule& r) { r.Condition = 0; }), conditionRefused},
      {"condition empty text", with(set("00100010", "A"), [](Rule& r) { r.Condition = ""; }), conditionRefused},
      {"condition object", with(set("00100010", "A"), [](Rule& r) { r.Condition = Tree::object(); }), conditionRefused},
      {"missing add", with(set("00100010", "A"), [](Rule& r) { r.MissingBehavior = "add"; }), ""},
      {"missing skip", with(set("00100010", "A"), [](Rule& r) { r.MissingBehavior = "skip"; }), ""},
      {"missing error", with(set("00100010", "A"), [](Rule& r) { r.MissingBehavior = "error"; }), ""},
      {"missing Skip", with(set("00100010", "A"), [](Rule& r) { r.MissingBehavior = "Skip"; }), "缺失标签处理方式无效"},
      // set
      {"set absent", rule("00100010", "set"), "请输入修改后的值"},
      {"set bad date", set("(0008,0020)", "20240230"), "DA 必须为有效日期 YYYYMMDD"},
      {"set value VM", set("(0008,1030)", "a\\b"), "标签值数量不符合标准 VM"},
      // copy
      {"copy", with(rule("(0020,000D)", "copy"), [](Rule& r) { r.SourceTag = "(0008,0018)"; }), ""},
      {"copy absent", rule("(0020,000D)", "copy"), "请选择复制来源标签"},
      {"copy bad source", with(rule("(0020,000D)", "copy"), [](Rule& r) { r.SourceTag = "x"; }), "请选择复制来源标签"},
      {"copy from US", with(rule("(0008,1030)", "copy"), [](Rule& r) { r.SourceTag = "00280010"; }),
       "仅支持从文本标签复制"},
      {"copy from unknown", with(rule("(0008,1030)", "copy"), [](Rule& r) { r.SourceTag = "00091001"; }),
       "仅支持从文本标签复制"},
      // clear, remove
      {"clear", rule("(0008,1030)", "clear"), ""},
      {"remove", rule("(0008,1030)", "remove"), ""},
      // prefix, suffix
      {"prefix date", with(rule("(0008,0020)", "prefix"), [](Rule& r) { r.Value = "X"; }), "此 VR 不支持添加前后缀"},
      {"suffix uid", with(rule("(0020,000D)", "suffix"), [](Rule& r) { r.Value = "1"; }), "此 VR 不支持添加前后缀"},
      {"suffix time", with(rule("(0008,0030)", "suffix"), [](Rule& r) { r.Value = "1"; }), "此 VR 不支持添加前后缀"},
      {"suffix datetime", with(rule("(0008,002A)", "suffix"), [](Rule& r) { r.Value = "1"; }),
       "此 VR 不支持添加前后缀"},
      {"suffix age", with(rule("(0010,1010)", "suffix"), [](Rule& r) { r.Value = "1"; }), "此 VR 不支持添加前后缀"},
      {"prefix empty", with(rule("(0008,1030)", "prefix"), [](Rule& r) { r.Value = ""; }), ""},
      {"prefix absent", rule("(0008,1030)", "prefix"), "请输入前缀或后缀"},
      {"suffix absent on date", rule("(0008,0020)", "suffix"), "请输入前缀或后缀"},
      // replace
      {"replace absent", rule("(0008,1030)", "replace"), "请输入查找值"},
      {"replace empty", with(rule("(0008,1030)", "replace"), [](Rule& r) { r.Search = ""; }), "请输入查找值"},
      {"replace literal paren", with(rule("(0008,1030)", "replace"), [](Rule& r) { r.Search = "("; }), ""},
      {"replace regex paren",
       with(rule("(0008,1030)", "replace"),
            [](Rule& r) {
              // A lone ( passes as a literal search, as the case above shows, but fails once Regex
              // makes it a pattern.
              r.Search = "(";
              r.Regex = true;
            }),
       "正则表达式无效"},
      {"replace backreference",
       with(rule("(0008,1030)", "replace"),
            [](Rule& r) {
              r.Search = "(a)\\1";  // not RE2 syntax
              r.Regex = true;
            }),
       "正则表达式无效"},
      {"replace regex",
       with(rule("(0008,1030)", "replace"),
            [](Rule& r) {
              // A named group (?P<n>...) compiles, and the replacement refers to it by name.
              r.Search = "^(\\w+)-(?P<n>\\d+)$";
              r.Regex = true;
              r.Replace = "${n}";
            }),
       ""},
      // generate_uid
      {"uid", rule("(0020,000D)", "generate_uid"), ""},
      {"uid on name", rule("(0010,0010)", "generate_uid"), "仅 UI 类型标签支持生成 UID"},
      // actions are exact
      {"unknown action", rule("(0008,1030)", "rename"), "不支持的编辑动作"},
      {"empty action", rule("(0008,1030)", ""), "不支持的编辑动作"},
      {"action case", rule("(0008,1030)", "Set"), "不支持的编辑动作"},
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT, so the trace tags any failure with the case's name.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dicomtest::messageOf(Validate(c.rule)), c.message);
  }
}

// Each field is wrong at once, then fixed one at a time. Traced, the order of the checks is: tag
// format, read-only, VR against the dictionary, condition, missing behaviour, action.
TEST(Validate, FirstFailingCheckWins) {
  // Each rule fails every check from the named one on; only the first is reported.
  Rule allWrong = rule("nonsense", "rename");
  allWrong.VR = "XX";
  allWrong.Condition = true;
  allWrong.MissingBehavior = "maybe";
  EXPECT_EQ(Validate(allWrong)->message, "标签格式无效");
  allWrong.TargetTag = "(0028,0010)";
  EXPECT_EQ(Validate(allWrong)->message, readOnly);
  allWrong.TargetTag = "(0008,1030)";
  EXPECT_EQ(Validate(allWrong)->message, "VR 与标准标签字典不一致");
  // reset makes VR absent, which passes like the empty VR does in the table.
  allWrong.VR.reset();
  EXPECT_EQ(Validate(allWrong)->message, conditionRefused);
  // A null condition counts as no condition.
  allWrong.Condition = nullptr;
  EXPECT_EQ(Validate(allWrong)->message, "缺失标签处理方式无效");
  // An empty MissingBehavior passes, unlike "maybe" or "Skip", so only the action rename is left
  // to fail.
  allWrong.MissingBehavior = "";
  EXPECT_EQ(Validate(allWrong)->message, "不支持的编辑动作");
}

TEST(Validate, EnabledFlagIsNotLookedAt) {
  Rule invalid = rule("(0008,0020)", "set");
  // 2024 is not YYYYMMDD. 20240229 is a real leap day, while 20240230 in the table is refused.
  invalid.Value = "2024";
  Rule valid = invalid;
  valid.Value = "20240229";
  for (const bool enabled : {true, false}) {
    invalid.Enabled = valid.Enabled = enabled;
    ASSERT_TRUE(Validate(invalid).has_value());
    EXPECT_EQ(Validate(invalid)->message, "DA 必须为有效日期 YYYYMMDD");
    EXPECT_FALSE(Validate(valid).has_value());
  }
}

TEST(Editable, Policy) {
  struct editableCase {
    tagNumber tag;
    const char* vr;
    bool editable;
  };
  // The same tag 00100010 is editable as PN but not as SQ or UN, so the VR alone can forbid an
  // edit. Group 0026 is allowed, while groups 0007, 0009 and 0027, group lengths, charset, SOP
  // class and instance UIDs, pixel data and transfer syntax are refused.
  const editableCase cases[] = {
      {0x00100010, "PN", true},  {0x00080020, "DA", true},    {0x00260010, "LO", true},
      {0x00080008, "CS", true},  {0x00070010, "LO", false},   {rowsTag, "US", false},
      {0x00270010, "LO", false}, {0x00090010, "LO", false},   {0x00100000, "UL", false},
      {0x00100010, "SQ", false}, {0x00100010, "UN", false},   {0x00080001, "UL", false},
      {charsetTag, "CS", false}, {0x00080016, "UI", false},   {0x00080018, "UI", false},
      {0x0020000D, "UI", true},  {pixelDataTag, "OB", false}, {transferSyntaxTag, "UI", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tagText(c.tag) + " " + c.vr);
    EXPECT_EQ(editable(c.tag, c.vr), c.editable);
  }
}

TEST(RuleJSON, EveryKeyInOrderAbsentAsNull) {
  Rule r = rule("(0010,0010)", "set");
  r.TargetKeyword = "PatientName";
  r.Value = "";  // empty, not absent
  r.Regex = true;
  // Conversion writes all fourteen keys in a fixed order. An absent optional field becomes null,
  // while an empty string stays "".
  const Tree j = r;
  const std::string expected =
      R"j({"id":"rule-1","enabled":true,"targetTag":"(0010,0010)","targetKeyword":"PatientName",)j"
      R"j("action":"set","value":"","secondaryValue":null,"sourceTag":null,"search":null,)j"
      R"j("replace":null,"regex":true,"vr":null,"condition":null,"missingBehavior":""})j";
  EXPECT_EQ(j.dump(), expected);
}

TEST(RuleJSON, RoundTripKeepsAbsentAndEmptyApart) {
  Rule r = rule("00080020", "replace");
  r.Value = "";
  r.SecondaryValue = "second";
  r.SourceTag = "00080030";
  r.Search = "a";
  r.Replace = std::nullopt;
  r.VR = "";
  r.Condition = Tree{{"op", "eq"}};
  r.MissingBehavior = "skip";
  // Search is reassigned to three raw bytes with an embedded NUL. The size check below shows that
  // decoding neither stops at the NUL nor rejects the non-UTF-8 byte.
  r.Search = std::string("\xFF\x00z", 3);  // bytes, not text
  const auto back = decodeRule(Tree(r));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  // Equal trees show that every field survived. The checks after it pin down that the empty values
  // stayed empty and the absent one stayed absent.
  EXPECT_EQ(Tree(*back), Tree(r));
  EXPECT_EQ(back->Value, std::optional<std::string>(""));
  EXPECT_EQ(back->VR, std::optional<std::string>(""));
  EXPECT_FALSE(back->Replace.has_value());
  EXPECT_EQ(back->Search->size(), 3u);
}

TEST(RuleJSON, DecodeTakesMissingAsDefaultAndRefusesWrongTypes) {
  const auto sparse = parseRule(R"({"targetTag":"00100010","value":null,"condition":null})");
  ASSERT_TRUE(sparse.has_value());
  EXPECT_EQ(sparse->TargetTag, "00100010");
  EXPECT_FALSE(sparse->Value.has_value());
  // A missing enabled key decodes as false, not as the true the builder gives.
  EXPECT_FALSE(sparse->Enabled);
  EXPECT_TRUE(sparse->Condition.is_null());
  // Validate gets past the condition check and stops at the action, which is absent here.
  EXPECT_EQ(Validate(*sparse)->message, "不支持的编辑动作");  // a null condition passes

  const auto withCondition = parseRule(R"({"condition":false})");
  ASSERT_TRUE(withCondition.has_value());
  EXPECT_EQ(withCondition->Condition, Tree(false));

  // Wrong JSON types, a non-object root, truncated text, empty input and a stray 0xFF byte all
  // yield one and the same message.
  for (const std::string_view bad : {R"({"id":1})", R"({"enabled":"yes"})", R"({"value":5})", R"({"regex":1})", R"([])",
                                     R"("rule")", R"({"id":)", "", "\xFF"}) {
    SCOPED_TRACE(bad);
    const auto got = parseRule(bad);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "规则格式无效");
  }
}

TEST(JobRequestJSON, KeysRoundTripAndErrors) {
  JobRequest q;
  q.ScanID = "2.25.1";
  q.Sources = {"/a", "/b c"};
  q.Rules = {rule("00100010", "clear"), rule("00080020", "remove")};
  q.OutputDir = "/out";
  q.PreserveStructure = true;
  q.ConflictStrategy = "error";
  const Tree j = q;
  std::vector<std::string> keys;
  // items() walks the keys in stored order, so this checks the serialised order and not a sorted
  // one.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"scanId", "sources", "rules", "outputDir", "preserveStructure",
                                            "conflictStrategy"}));
  const auto back = parseJobRequest(j.dump());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(Tree(*back), j);

  // A null sources decodes as an empty list, and an absent boolean as false.
  const auto empty = parseJobRequest(R"({"sources":null})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->Sources.empty());
  EXPECT_FALSE(empty->PreserveStructure);

  for (const std::string_view bad : {R"({"sources":"/a"})", R"({"sources":[1]})", R"({"rules":[{"id":1}]})",
                                     R"({"rules":[5]})", R"({"preserveStructure":"true"})", "null", "{"}) {
    SCOPED_TRACE(bad);
    const auto got = parseJobRequest(bad);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, "任务请求格式无效");
  }
}

// uidFromBytes reads the 16 bytes as one big-endian unsigned integer and prints it in decimal
// after the 2.25. prefix.
TEST(NewUID, DecimalOfBigEndianBytes) {
  std::array<std::uint8_t, 16> bytes{};
  EXPECT_EQ(uidFromBytes(bytes), "2.25.0");
  bytes[15] = 1;
  EXPECT_EQ(uidFromBytes(bytes), "2.25.1");
  bytes = {};
  bytes[0] = 1;
  EXPECT_EQ(uidFromBytes(bytes), "2.25.1329227995784915872903807060280344576");  // 2^120
  bytes = {};
  bytes[14] = 1;
  bytes[15] = 0;
  // Byte 14 is the second lowest, so 1 there is 1×256 = 256.
  EXPECT_EQ(uidFromBytes(bytes), "2.25.256");
  bytes.fill(0xFF);
  const auto most = uidFromBytes(bytes);
  // All ones is 2^128 − 1, the largest value: 39 digits plus the five-character prefix make 44
  // characters, and that is still accepted as a UI value.
  EXPECT_EQ(most, "2.25.340282366920938463463374607431768211455");
  EXPECT_EQ(most.size(), 44u);
  EXPECT_FALSE(validateValue(0x0020000D, "UI", most).has_value());
}

TEST(NewUID, RealOutputIsValidAndFresh) {
  const auto a = newUID(), b = newUID();
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(*a, *b);
  for (const auto& uid : {*a, *b}) {
    EXPECT_EQ(uid.rfind("2.25.", 0), 0u);
    EXPECT_LE(uid.size(), 44u);
    // Past the five-character prefix, only decimal digits may follow.
    EXPECT_EQ(uid.find_first_not_of("0123456789", 5), std::string::npos);
    EXPECT_FALSE(validateValue(0x0020000D, "UI", uid).has_value()) << uid;
  }
}

// newUID takes a source that fills a span and returns either an error or nothing. Its error is
// passed on unchanged.
TEST(NewUID, SourceErrorIsPassedOn) {
  const auto got = newUID([](std::span<std::uint8_t>) { return std::optional<Error>(Error{"entropy gone"}); });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "entropy gone");
  const auto fixed = newUID([](std::span<std::uint8_t> out) {
    for (auto& b : out) b = 0;
    // Only the last byte is set, so the big-endian value is 42.
    out.back() = 42;
    return std::optional<Error>();
  });
  EXPECT_EQ(fixed, "2.25.42");
}

}  // namespace
}  // namespace dicomcore
