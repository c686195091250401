/*
 * Table-driven tests of validateValue, validVM, validUTF8 and codePointCount. The main table gives
 * each rule accepted and refused cases and compares full messages through messageOf, so a valid
 * case expects the empty string and a mismatch prints both texts. Its sections follow the order in
 * which validateValue checks. Tags are picked by dictionary VR and VM; a tag with no entry shows
 * that the VM check is skipped while the VR checks still apply.
 */
#include "values.h"

#include <string>

#include <gtest/gtest.h>

#include "outcome.h"

namespace dicomcore {
namespace {

// Builds the long values of the length cases; repeat(zhong, 65) is 195 bytes but 65 code points.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Tags by VR; each has VM "1" unless noted.
constexpr tagNumber AE = 0x00080055, AEmulti = 0x00080054 /* 1-n */, AS = 0x00101010, CS = 0x00080060, DA = 0x00080020,
                    DS = 0x00101030, DT = 0x0008002A, IS = 0x00200013, ISpairs = 0x00181620 /* 2-2n */, LO = 0x00081030,
                    LOmulti = 0x00101000 /* 1-n */, LT = 0x00104000, PN = 0x00100010, SH = 0x00080050, ST = 0x00080081,
                    TM = 0x00080030, UC = 0x00080119, UI = 0x0020000D, UR = 0x00080120, UT = 0x0008030E,
                    privateTag = 0x00091001;

// vr is given apart from tag, so a case can pair a VR with a tag that has no dictionary entry, as
// the private-tag rows do.
struct valueCase {
  const char* vr;
  tagNumber tag;
  std::string value;
  std::string message;  // empty: valid
};

// One code point in three bytes, which separates limits counted in characters from limits counted
// in bytes.
const std::string zhong = "\xE4\xB8\xAD";  // 中, three bytes

// Rows that look surprising: \xC2\x85 passes because the control test only refuses bytes below
// 0x20 and 0x7F. CS A\B\xFF fails on encoding before its two values meet VM 1. UR refuses a
// newline that LT, ST and UT accept. UC passes 5000 characters and PN passes 129 because neither
// has a table row, and PN's limit applies per group.
TEST(ValidateValue, EachVRAcceptsItsFormsAndRefusesOthersWithTheirMessage) {
  // The limits are probed at their edges. 1.2. plus 60 threes is exactly 64 bytes, and the valid
  // DT row is exactly 26 characters. "  -000000001" is exactly 12 bytes, counted before IS trims
  // its blanks. 99999999999 passes both the 12-byte limit and the pattern, then fails the
  // ten-digit range test.
  const valueCase cases[] = {
      // Encoding and control characters come before everything else, the empty value after them.
      {"LO", LO, "\xC3\x28", "标签值不是有效 UTF-8"},
      {"LO", LO, "\xC0\xAF", "标签值不是有效 UTF-8"},  // overlong "/"
      {"CS", CS, "A\\B\xFF", "标签值不是有效 UTF-8"},  // before the VM check
      {"LO", LO, "a\nb", "标签值不能包含控制字符"},
      {"LO", LO, "a\tb", "标签值不能包含控制字符"},
      {"LO", LO, "a\x7F", "标签值不能包含控制字符"},
      {"LO", LO, std::string("a\0b", 3), "标签值不能包含控制字符"},
      {"LT", LT, "line\r\nnext\tcol\fpage", ""},
      {"ST", ST, "a\nb", ""},
      {"UT", UT, "a\nb", ""},
      {"LT", LT, "a\x1B", "标签值不能包含控制字符"},
      {"UR", UR, "a\nb", "标签值不能包含控制字符"},
      {"LO", LO, "\xC2\x85", ""},  // U+0085 is not restricted
      {"UI", UI, "", ""},
      {"DA", DA, "", ""},
      {"IS", ISpairs, "", ""},
      // Splitting and VM.
      {"LO", LO, "A\\B", "标签值数量不符合标准 VM"},
      {"LO", LO, "A\\", "标签值数量不符合标准 VM"},
      {"LO", LOmulti, "A\\\\B", ""},
      {"LT", LT, "A\\B", ""},
      {"ST", ST, "A\\B", ""},
      {"UT", UT, "A\\B", ""},
      {"UR", UR, "http://x/a\\b", ""},
      {"IS", ISpairs, "1\\2", ""},
      {"IS", ISpairs, "1\\2\\3\\4", ""},
      {"IS", ISpairs, "1", "标签值数量不符合标准 VM"},
      {"IS", ISpairs, "1\\2\\3", "标签值数量不符合标准 VM"},
      {"LO", privateTag, "A\\B\\C", ""},                             // no entry: VM not checked
      {"DA", privateTag, "20240230", "DA 必须为有效日期 YYYYMMDD"},  // ... but the VR still is
      // Lengths, in bytes or characters.
      {"LO", LO, repeat(zhong, 64), ""},
      {"LO", LO, repeat(zhong, 65), "LO 值超过标准长度限制 64"},
      {"SH", SH, repeat(zhong, 16), ""},
      {"SH", SH, repeat("a", 17), "SH 值超过标准长度限制 16"},
      {"ST", ST, repeat(zhong, 1024), ""},
      {"ST", ST, repeat("a", 1025), "ST 值超过标准长度限制 1024"},
      {"LT", LT, repeat(zhong, 10240), ""},
      {"LT", LT, repeat("a", 10241), "LT 值超过标准长度限制 10240"},
      {"AE", AE, repeat("A", 16), ""},
      {"AE", AE, repeat("A", 17), "AE 值超过标准长度限制 16"},
      {"AE", AEmulti, "STORE\\" + repeat("A", 17), "AE 值超过标准长度限制 16"},
      {"UI", UI, "1.2." + repeat("3", 60), ""},
      {"UI", UI, "1.2." + repeat("3", 61), "UI 值超过标准长度限制 64"},
      {"DS", DS, repeat("1", 16), ""},
      {"DS", DS, repeat("1", 17), "DS 值超过标准长度限制 16"},
      {"DT", DT, "20240101120000.123456+0100", ""},
      {"DT", DT, "20240101120000.123456+01000", "DT 值超过标准长度限制 26"},
      {"IS", IS, "  -000000001", ""},
      {"IS", IS, "  -0000000001", "IS 值超过标准长度限制 12"},
      {"UC", UC, repeat("a", 5000), ""},
      {"PN", PN, repeat("a", 64) + "=" + repeat("b", 64), ""},
      // AE
      {"AE", AE, "STORE SCP_1~", ""},
      {"AE", AE, "ST" + zhong, "AE 仅允许 ASCII 字符"},
      // AS
      {"AS", AS, "025Y", ""},
      {"AS", AS, "006M", ""},
      {"AS", AS, "003W", ""},
      {"AS", AS, "120D", ""},
      {"AS", AS, "25Y", "AS 格式应为 025Y、006M 等"},
      {"AS", AS, "025y", "AS 格式应为 025Y、006M 等"},
      {"AS", AS, "0X5Y", "AS 年龄格式无效"},
      {"AS", AS, "+25Y", "AS 年龄格式无效"},
      {"AS", AS, "-25Y", "AS 年龄格式无效"},
      {"AS", AS, " 25Y", "AS 年龄格式无效"},
      // CS
      {"CS", CS, "ORIGINAL", ""},
      {"CS", CS, " MR_2 ", ""},
      {"CS", CS, "original", "CS 仅允许大写英文字母、数字、空格和下划线"},
      {"CS", CS, "A-B", "CS 仅允许大写英文字母、数字、空格和下划线"},
      // DA
      {"DA", DA, "20240229", ""},
      {"DA", DA, "20000229", ""},
      {"DA", DA, "19000229", "DA 必须为有效日期 YYYYMMDD"},
      {"DA", DA, "20230229", "DA 必须为有效日期 YYYYMMDD"},
      {"DA", DA, "20240230", "DA 必须为有效日期 YYYYMMDD"},
      {"DA", DA, "20240431", "DA 必须为有效日期 YYYYMMDD"},
      {"DA", DA, "20241301", "DA 必须为有效日期 YYYYMMDD"},
      {"DA", DA, "20240100", "DA 必须为有效日期 YYYYMMDD"},
      {"DA", DA, "20241231", ""},
      {"DA", DA, "202402", "DA 必须为有效日期 YYYYMMDD"},
      {"DA", DA, "2024-2-1", "DA 必须为有效日期 YYYYMMDD"},
      {"DA", DA, "2024.2.1", "DA 必须为有效日期 YYYYMMDD"},
      // DS: only blanks are trimmed
      {"DS", DS, "1e3", ""},
      {"DS", DS, " .5 ", ""},
      {"DS", DS, "-1.", ""},
      {"DS", DS, "+1.5E-10", ""},
      {"DS", DS, "1,5", "DS 十进制数格式无效"},
      {"DS", DS, ".", "DS 十进制数格式无效"},
      {"DS", DS, "1e", "DS 十进制数格式无效"},
      {"DS", DS, "   ", "DS 十进制数格式无效"},
      {"DS", DS,
       "\xC2\xA0"
       "1",
       "DS 十进制数格式无效"},  // no-break space is not a blank
      // IS
      {"IS", IS, " 42 ", ""},
      {"IS", IS, "2147483647", ""},
      {"IS", IS, "-2147483648", ""},
      {"IS", IS, "+2147483647", ""},
      {"IS", IS, "000000000042", ""},
      {"IS", IS, "2147483648", "IS 超出 32 位整数范围"},
      {"IS", IS, "-2147483649", "IS 超出 32 位整数范围"},
      {"IS", IS, "99999999999", "IS 超出 32 位整数范围"},
      {"IS", IS, "4.0", "IS 整数格式无效"},
      {"IS", IS, "+", "IS 整数格式无效"},
      {"IS", IS, "1 2", "IS 整数格式无效"},
      {"IS", ISpairs, "1\\x", "IS 整数格式无效"},
      // TM
      {"TM", TM, "235960.123456", ""},
      {"TM", TM, "00", ""},
      {"TM", TM, "0930", ""},
      {"TM", TM, "24", "TM 时间格式无效"},
      {"TM", TM, "12:30", "TM 时间格式无效"},
      {"TM", TM, "1260", "TM 时间格式无效"},
      {"TM", TM, "235961", "TM 时间格式无效"},
      {"TM", TM, "1230.5", "TM 时间格式无效"},
      {"TM", TM, "123000.1234567", "TM 时间格式无效"},
      // DT, step by step
      {"DT", DT, "2024", ""},
      {"DT", DT, "202402", ""},
      {"DT", DT, "20240229235960.5", ""},
      {"DT", DT, "20240101120000+1400", ""},
      {"DT", DT, "20240101120000-1200", ""},
      {"DT", DT, "20240101120000+0000", ""},
      {"DT", DT, "2024+0545", ""},
      {"DT", DT, "20240", "DT 日期时间格式无效"},
      {"DT", DT, "2024-01-01", "DT 日期时间格式无效"},
      {"DT", DT, "20240101.1", "DT 小数秒必须在完整秒之后"},
      {"DT", DT, "202413011200", "DT 月份无效"},
      {"DT", DT, "202400", "DT 月份无效"},
      {"DT", DT, "20240101120000-0000", "DT 时区偏移无效"},
      {"DT", DT, "20240101120000+1401", "DT 时区偏移无效"},
      {"DT", DT, "20240101120000+1500", "DT 时区偏移无效"},
      {"DT", DT, "20240101120000-1201", "DT 时区偏移无效"},
      {"DT", DT, "20240101120000+0160", "DT 时区偏移无效"},
      {"DT", DT, "20241301-0000", "DT 月份无效"},  // month before offset
      {"DT", DT, "20240230+0100", "DT 日期不存在"},
      {"DT", DT, "20230229", "DT 日期不存在"},
      {"DT", DT, "2024010124", "DT 小时无效"},
      {"DT", DT, "202401012360", "DT 分钟无效"},
      {"DT", DT, "20240101235961", "DT 秒数无效"},
      // PN
      {"PN", PN, "DOE^JANE", ""},
      {"PN", PN, "A^B^C^D^E", ""},
      {"PN", PN, "A^B^C^D^E^F", "PN 姓名结构或长度无效"},
      {"PN", PN, "A=B=C", ""},
      {"PN", PN, "A=B=C=D", "PN 最多允许三组姓名"},
      {"PN", PN, repeat(zhong, 64), ""},
      {"PN", PN, "A=" + repeat(zhong, 65), "PN 姓名结构或长度无效"},
      // UI
      {"UI", UI, "1.2.840.10008", ""},
      {"UI", UI, "2.999.1", ""},
      {"UI", UI, "0.39", ""},
      {"UI", UI, "2.25.0", ""},
      {"UI", UI, "1.2.0840", "UID 数字段不能有前导零"},
      {"UI", UI, "01.2", "UID 数字段不能有前导零"},
      {"UI", UI, "3.1", "UID 根节点必须为 0、1 或 2"},
      {"UI", UI, "1", "UID 根节点必须为 0、1 或 2"},
      {"UI", UI, "1.40.5", "UID 第二节点超出根节点允许范围"},
      {"UI", UI, "0.100", "UID 第二节点超出根节点允许范围"},
      // far beyond 64 bits, compared as text; shorter than the limit
      {"UI", UI, "1.99999999999999999999999999999", "UID 第二节点超出根节点允许范围"},
      {"UI", UI, "1.2.", "UI 只能包含由点分隔的数字"},
      {"UI", UI, "1..2", "UI 只能包含由点分隔的数字"},
      {"UI", UI, "1.2a", "UI 只能包含由点分隔的数字"},
      {"UI", UI, " 1.2", "UI 只能包含由点分隔的数字"},
      // No format rule for these beyond the checks above.
      {"LO", LO, "任意 text_!@#", ""},
      {"UR", UR, "not a url at all", ""},
  };
  // SCOPED_TRACE names the failing row, with the value cut to 40 bytes so that long repeats stay
  // readable.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.vr) + " [" + c.value.substr(0, 40) + "]");
    // Comparing message texts rather than a bool also checks that the expected rule was the first
    // to fire.
    EXPECT_EQ(dicomtest::messageOf(validateValue(c.tag, c.vr, c.value)), c.message);
  }
}

// The walk over values stops at the first failure, so faults in later values are never reported.
TEST(ValidateValue, FirstFailingValueDecides) {
  // The second value's fault is reported although the third has another one.
  EXPECT_EQ(validateValue(LOmulti, "LO", "ok\\" + repeat("a", 65) + "\\b")->message, "LO 值超过标准长度限制 64");
  // The four values satisfy 2-2n, so VM passes. Then x in the second value fails the pattern
  // before 2147483648 in the third is reached.
  EXPECT_EQ(validateValue(ISpairs, "IS", "1\\x\\2147483648\\4")->message, "IS 整数格式无效");
  // With the two faulty values swapped, the range fault comes first and its message is reported
  // instead.
  EXPECT_EQ(validateValue(ISpairs, "IS", "1\\2147483648\\x\\4")->message, "IS 超出 32 位整数范围");
}

// validVM is tested apart from any dictionary, including malformed VM texts, which all answer
// false.
TEST(ValidVM, AValueCountFitsTheMultiplicityOrNot) {
  struct vmCase {
    const char* vm;
    std::size_t n;
    bool valid;
  };
  // Edge rows: 6-6n with 3 fails the lower bound before the step is tried, and 1-0n has step 0. A
  // digit string too long for size_t fails from_chars, and with no dash nothing else accepts it.
  // In 1-n2 the upper part neither parses nor ends in n.
  const vmCase cases[] = {
      {"1", 1, true},
      {"1", 2, false},
      {"3", 3, true},
      {"3", 2, false},
      {"1-n", 1, true},
      {"1-n", 500, true},
      {"2-n", 1, false},
      {"2-n", 2, true},
      {"1-3", 3, true},
      {"1-3", 4, false},
      {"2-4", 1, false},
      {"1-99", 99, true},
      {"2-2n", 2, true},
      {"2-2n", 4, true},
      {"2-2n", 3, false},
      {"2-2n", 1, false},
      {"3-3n", 6, true},
      {"3-3n", 7, false},
      {"6-6n", 3, false},
      {"1-0n", 1, false},
      {"", 1, false},
      {"n", 1, false},
      {"1-", 1, false},
      {"-1", 1, false},
      {"1-2-3", 1, false},
      {"a-n", 1, false},
      {"1-2x", 1, false},
      {"1-n2", 1, false},
      {"unknown", 1, false},
      {" 1", 1, false},
      {"+1", 1, false},
      {"1-nn", 1, false},
      {"99999999999999999999999", 1, false},
      {"1-99999999999999999999999", 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.vm) + " n=" + std::to_string(c.n));
    EXPECT_EQ(validVM(c.vm, c.n), c.valid);
  }
}

// Probes both sides of each lead-byte range: the first and last code point of each length, the
// surrogate gap from U+D800 to U+DFFF, and the ceiling at U+10FFFF.
TEST(ValidUTF8, StrictForms) {
  struct utf8Case {
    std::string text;
    bool valid;
  };
  // \xE4 and a are written as separate adjacent literals because a hex escape would otherwise take
  // the hex digit a into itself; the same holds for the no-break space before 1 in the DS rows.
  const utf8Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xC2\x80", true},           // U+0080
      {"\xDF\xBF", true},           // U+07FF
      {"\xE0\xA0\x80", true},       // U+0800
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xEE\x80\x80", true},       // U+E000
      {"\xEF\xBF\xBF", true},       // U+FFFF
      {"\xF0\x90\x80\x80", true},   // U+10000
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xED\xBF\xBF", false},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},      // lone continuation
      {"\xE4\xB8", false},  // cut short at the end
      {"\xE4"
       "a"
       "\xAD",
       false},
      {"ok\xF0\x9F\x98", false},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the bytes, so a failing row shows which sequence it held.
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(validUTF8(c.text), c.valid);
  }
  // a, then 中, then a four-byte character: 8 bytes but 3 code points, since only lead bytes are
  // counted.
  EXPECT_EQ(codePointCount("a" + zhong + "\xF0\x9F\x98\x80"), 3u);
}

}  // namespace
}  // namespace dicomcore
