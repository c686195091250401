/*
 * Decides whether a text value may be written for a tag. validateValue first refuses malformed
 * UTF-8 and control characters. For a non-empty value it then splits at backslashes, unless the VR
 * holds a single value, and checks the count against the dictionary's VM when lookupTag knows the
 * tag. Last it checks each value's length and then its VR format, stopping at the first failure.
 * The format checks share one set of RE2 patterns built on first use, and add numeric tests that
 * patterns cannot express: calendar dates, the 32-bit range, time-zone offsets and UID arcs.
 */
#include "values.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <re2/re2.h>

#include "selvane_base/text_trim.h"

namespace dicomcore {

namespace {

// Compiled once; a pattern that does not compile is a build fault, so stop at once.
struct vrPatterns {
  RE2 ui{R"(^[0-9]+(\.[0-9]+)*$)", RE2::Quiet};
  RE2 cs{R"(^[A-Z0-9 _]*$)", RE2::Quiet};
  RE2 ds{R"(^[ +\-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+\-]?[0-9]+)?$)", RE2::Quiet};
  RE2 is{R"(^[+\-]?[0-9]+$)", RE2::Quiet};
  RE2 tm{R"(^(?:[01][0-9]|2[0-3])(?:[0-5][0-9](?:(?:[0-5][0-9]|60)(?:\.[0-9]{1,6})?)?)?$)", RE2::Quiet};
  RE2 dt{R"(^[0-9]{4}(?:[0-9]{2}){0,5}(?:\.[0-9]{1,6})?(?:[+\-][0-9]{4})?$)", RE2::Quiet};

  // RE2::Quiet keeps a bad pattern from logging, so ok() is the only sign of it, and it is checked
  // once here rather than at every match.
  vrPatterns() {
    for (const RE2* re : {&ui, &cs, &ds, &is, &tm, &dt}) {
      if (!re->ok()) std::abort();
    }
  }
};

// A function-local static is built on the first call, once even with concurrent callers, so no
// pattern is compiled until a value is first checked.
const vrPatterns& patterns() {
  static const vrPatterns p;
  return p;
}

bool matches(std::string_view text, const RE2& re) {
  // Hands RE2 the view's pointer and length, so the text is not copied and need not be
  // NUL-terminated.
  return RE2::FullMatch(re2::StringPiece(text.data(), text.size()), re);
}

Error fail(std::string message) { return Error{std::move(message)}; }

bool digit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!digit(c)) return false;
  }
  return true;
}

// The caller has made sure that s holds only digits and few enough of them.
unsigned number(std::string_view s) {
  unsigned v = 0;
  // The callers pass at most four digits (from calendarDate) or two (from checkDT), so v stays far
  // inside unsigned.
  for (const char c : s) v = v * 10u + static_cast<unsigned>(c - '0');
  return v;
}

// Gregorian rule: 2024 and 2000 are leap years, while 1900 and 2023 are not, so 19000229 and
// 20230229 are refused.
bool leapYear(unsigned y) { return (y % 4u == 0 && y % 100u != 0) || y % 400u == 0; }

// Eight digits naming a real Gregorian date.
bool calendarDate(std::string_view s) {
  // Trace for 20240229: year 2024, month 2, day 29. February's 28 becomes 29 in a leap year, and
  // 29 <= 29 passes.
  if (s.size() != 8 || !allDigits(s)) return false;
  const unsigned year = number(s.substr(0, 4)), month = number(s.substr(4, 2)), day = number(s.substr(6, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned last = days[month - 1];
  if (month == 2 && leapYear(year)) last = 29;
  return day <= last;
}

// text matches the IS pattern.
bool fitsInt32(std::string_view text) {
  bool negative = false;
  // The IS pattern needs at least one digit, so text is not empty when front() reads it. The sign
  // is set aside and the digits are compared as a magnitude.
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  // Leading zeros are dropped but one digit is kept, so 000000000042 becomes 42 and 0 stays 0.
  // More than ten remaining digits exceed any int32, and ten digits cannot overflow the 64-bit
  // accumulator.
  if (text.size() > 10) return false;
  std::uint64_t v = 0;
  for (const char c : text) v = v * 10u + static_cast<std::uint64_t>(c - '0');
  // The negative bound is one larger, so -2147483648 fits while 2147483648 does not.
  return negative ? v <= 2147483648u : v <= 2147483647u;
}

// Splits at every occurrence of sep, empty parts included, without allocating.
template <class F>
bool eachPart(std::string_view text, char sep, F&& fn) {
  for (;;) {
    const auto at = text.find(sep);
    if (!fn(text.substr(0, at))) return false;
    if (at == std::string_view::npos) return true;
    text.remove_prefix(at + 1);
  }
}

// characters selects counting in code points rather than bytes. LO therefore holds 64 three-byte
// characters (192 bytes), while AE, counted in bytes, stops at 16.
struct lengthLimit {
  std::string_view vr;
  std::size_t limit;
  bool characters;
};

constexpr lengthLimit lengthLimits[] = {
    {"AE", 16, false}, {"AS", 4, false}, {"CS", 16, false},   {"DA", 8, false}, {"DS", 16, false},  {"DT", 26, false},
    {"IS", 12, false}, {"LO", 64, true}, {"LT", 10240, true}, {"SH", 16, true}, {"ST", 1024, true}, {"UI", 64, false},
};

// The first row with this VR decides. A VR with no row, such as UC, UT, UR, PN or TM, gets no
// per-value limit here.
std::optional<Error> checkLength(std::string_view vr, std::string_view v) {
  for (const auto& l : lengthLimits) {
    if (l.vr != vr) continue;
    const std::size_t length = l.characters ? codePointCount(v) : v.size();
    if (length > l.limit) {
      return fail(std::string(vr) + " 值超过标准长度限制 " + std::to_string(l.limit));
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// After the pattern, dt is the digits before any fraction or offset, an even length from 4 to 14.
// Each later check looks only at fields that dt is long enough to hold.
std::optional<Error> checkDT(std::string_view v) {
  if (!matches(v, patterns().dt)) return fail("DT 日期时间格式无效");
  const auto end = v.find_first_of(".+-");
  const std::string_view dt = v.substr(0, end);
  // A fraction needs all fourteen digits: 20240101.1 matches the pattern but has a dt of 8.
  if (v.find('.') != std::string_view::npos && dt.size() != 14) {
    return fail("DT 小数秒必须在完整秒之后");
  }
  // The month is checked before the offset and the calendar, so 20241301-0000 reports the month,
  // not the offset.
  if (dt.size() >= 6) {
    const unsigned month = number(dt.substr(4, 2));
    if (month < 1 || month > 12) return fail("DT 月份无效");
  }
  if (const auto sign = v.find_first_of("+-"); sign != std::string_view::npos) {
    // The pattern guarantees four digits after a sign. East offsets reach +1400 and west ones
    // -1200. +1401 fails because its hours equal the bound while minutes remain; -0000 is refused
    // while +0000 is accepted.
    const unsigned hours = number(v.substr(sign + 1, 2)), minutes = number(v.substr(sign + 3, 2));
    const unsigned highest = v[sign] == '-' ? 12u : 14u;
    const bool bad = minutes > 59 || hours > highest || (hours == highest && minutes != 0) ||
                     (v[sign] == '-' && hours == 0 && minutes == 0);
    if (bad) return fail("DT 时区偏移无效");
  }
  if (dt.size() >= 8 && !calendarDate(dt.substr(0, 8))) return fail("DT 日期不存在");
  if (dt.size() >= 10 && number(dt.substr(8, 2)) > 23) return fail("DT 小时无效");
  if (dt.size() >= 12 && number(dt.substr(10, 2)) > 59) return fail("DT 分钟无效");
  // 60 allows a leap second, as the TM pattern does.
  if (dt.size() >= 14 && number(dt.substr(12, 2)) > 60) return fail("DT 秒数无效");
  return std::nullopt;
}

std::optional<Error> checkUI(std::string_view v) {
  if (!matches(v, patterns().ui)) return fail("UI 只能包含由点分隔的数字");
  std::size_t count = 0;
  std::string_view first, second;
  bool leadingZero = false;
  // Visits every component so that a leading zero anywhere is caught, keeping only the first two
  // arcs.
  eachPart(v, '.', [&](std::string_view c) {
    if (count == 0) first = c;
    if (count == 1) second = c;
    ++count;
    leadingZero = leadingZero || (c.size() > 1 && c.front() == '0');
    return true;
  });
  // Leading zeros are reported before the root, so 01.2 gets this message.
  if (leadingZero) return fail("UID 数字段不能有前导零");
  // At least two arcs are needed and the root must be a single digit from 0 to 2, so 1 alone and
  // 3.1 both fail.
  if (count < 2 || first.size() != 1 || first.front() > '2') return fail("UID 根节点必须为 0、1 或 2");
  // Compared as decimal text: a component may be far longer than any integer type.
  if (first.front() != '2' && (second.size() > 2 || (second.size() == 2 && second > "39"))) {
    // Under roots 0 and 1 the second arc may be at most 39. Equal-length digit strings order like
    // numbers and leading zeros are already gone, so 40 refuses 1.40.5, while root 2 accepts
    // 2.999.1.
    return fail("UID 第二节点超出根节点允许范围");
  }
  return std::nullopt;
}

// At most three groups split at =, each with at most five ^ components and 64 code points. Too
// many groups is reported before a malformed group.
std::optional<Error> checkPN(std::string_view v) {
  std::size_t groups = 0;
  bool wellFormed = true;
  eachPart(v, '=', [&](std::string_view g) {
    ++groups;
    std::size_t components = 0;
    // Stops once a sixth component is counted, which is enough to mark the group as malformed.
    eachPart(g, '^', [&](std::string_view) { return ++components <= 5; });
    if (components > 5 || codePointCount(g) > 64) wellFormed = false;
    return true;
  });
  if (groups > 3) return fail("PN 最多允许三组姓名");
  if (!wellFormed) return fail("PN 姓名结构或长度无效");
  return std::nullopt;
}

// Runs per value after checkLength. A VR without a branch here, such as LO, LT or UR, accepts any
// text that passed the control check.
std::optional<Error> checkFormat(std::string_view vr, std::string_view v) {
  if (vr == "AE") {
    for (const char c : v) {
      // Controls are already refused and every byte of a multi-byte sequence is 0x80 or more, so
      // this refuses any non-ASCII character while keeping ~.
      if (static_cast<unsigned char>(c) > 0x7E) return fail("AE 仅允许 ASCII 字符");
    }
  } else if (vr == "AS") {
    // v[3] is read only after the size is known to be 4.
    if (v.size() != 4 || std::string_view("DWMY").find(v[3]) == std::string_view::npos) {
      return fail("AS 格式应为 025Y、006M 等");
    }
    // Digits only: a signed age is no age.
    if (!allDigits(v.substr(0, 3))) return fail("AS 年龄格式无效");
  } else if (vr == "CS") {
    if (!matches(v, patterns().cs)) return fail("CS 仅允许大写英文字母、数字、空格和下划线");
  } else if (vr == "DA") {
    if (!calendarDate(v)) return fail("DA 必须为有效日期 YYYYMMDD");
  } else if (vr == "DS") {
    // Only surrounding blanks are trimmed, so a leading no-break space still fails. A value of
    // blanks alone trims to empty and fails the pattern.
    if (!matches(selvane::base::trimSurroundingBlanks(v), patterns().ds)) return fail("DS 十进制数格式无效");
  } else if (vr == "IS") {
    // checkLength already measured the untrimmed value, so padding counts toward IS's 12 bytes.
    const auto t = selvane::base::trimSurroundingBlanks(v);
    if (!matches(t, patterns().is)) return fail("IS 整数格式无效");
    if (!fitsInt32(t)) return fail("IS 超出 32 位整数范围");
  } else if (vr == "TM") {
    if (!matches(v, patterns().tm)) return fail("TM 时间格式无效");
  } else if (vr == "DT") {
    return checkDT(v);
  } else if (vr == "PN") {
    return checkPN(v);
  } else if (vr == "UI") {
    return checkUI(v);
  }
  return std::nullopt;
}

// These VRs hold a single value, so a backslash in them is ordinary text.
bool unsplit(std::string_view vr) { return vr == "LT" || vr == "ST" || vr == "UT" || vr == "UR"; }

bool number(std::string_view s, std::size_t& out) {
  // allDigits refuses signs, blanks and the empty string before from_chars runs. A number too
  // large for size_t ends in an error and false.
  if (!allDigits(s)) return false;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

// Each lead byte fixes the sequence length and the range of its first continuation byte. E0 and F0
// raise that range to refuse overlong forms, ED caps it at 9F to refuse surrogates, and F4 caps it
// at 8F to stay at or below U+10FFFF. C0, C1, F5 to FF and a lone continuation byte reach the
// final else.
bool validUTF8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  const auto cont = [](unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return b >= lo && b <= hi;
  };
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    // left is tested before any continuation byte is read, so a sequence cut short at the end is
    // refused without reading past it.
    const auto left = end - p;
    if (b >= 0xC2 && b <= 0xDF) {
      if (left < 2 || !cont(p[1])) return false;
      p += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
      if (left < 3 || !cont(p[1], lo, hi) || !cont(p[2])) return false;
      p += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      const unsigned char lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
      if (left < 4 || !cont(p[1], lo, hi) || !cont(p[2]) || !cont(p[3])) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    // Counts every byte that is not a continuation byte (10xxxxxx). For example, a, then 中, then a
    // four-byte character is 8 bytes with 3 lead bytes, giving 3.
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++n;
  }
  return n;
}

// k means exactly k values, a-n at least a, and a-b from a to b. a-kn means at least a and a
// multiple of k, with k above zero. For 2-2n with n = 3 the lower bound passes but 3 % 2 = 1
// refuses it.
bool validVM(std::string_view vm, std::size_t n) {
  std::size_t a = 0;
  if (number(vm, a)) return n == a;
  const auto dash = vm.find('-');
  if (dash == std::string_view::npos || vm.find('-', dash + 1) != std::string_view::npos) return false;
  if (!number(vm.substr(0, dash), a) || n < a) return false;
  const auto b = vm.substr(dash + 1);
  if (b == "n") return true;
  std::size_t most = 0;
  if (number(b, most)) return n <= most;
  std::size_t step = 0;
  // b.size() > 1 keeps a bare n, handled above, out of this branch. 1-0n reaches it with step 0
  // and is refused.
  if (b.size() > 1 && b.back() == 'n' && number(b.substr(0, b.size() - 1), step)) {
    return step > 0 && n % step == 0;
  }
  return false;
}

// The order of the checks decides which message is reported: encoding, control characters, VM for
// a non-empty value, then per-value length and format.
std::optional<Error> validateValue(tagNumber tag, std::string_view vr, std::string_view value) {
  if (!validUTF8(value)) return fail("标签值不是有效 UTF-8");
  const bool freeText = vr == "LT" || vr == "ST" || vr == "UT";
  for (const char ch : value) {
    // Multi-byte sequences hold no byte below 0x80, so bytes are code points here.
    const auto c = static_cast<unsigned char>(ch);
    // Tab, LF, FF and CR pass only in LT, ST and UT. UR holds a single value but still refuses
    // them.
    if (c == 0x7F || (c < 0x20 && !(freeText && (c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D)))) {
      return fail("标签值不能包含控制字符");
    }
  }
  // An empty value is accepted before any VM or format check, so an empty DA, or a 2-2n tag with
  // no value, passes.
  if (value.empty()) return std::nullopt;

  const char sep = unsplit(vr) ? '\0' : '\\';  // no NUL remains after the control check
  std::size_t count = 1;
  if (sep != '\0') {
    for (const char c : value) count += c == sep ? 1u : 0u;
  }
  if (const auto entry = lookupTag(tag); entry && !validVM(entry->vm, count)) {
    return fail("标签值数量不符合标准 VM");
  }

  std::optional<Error> error;
  // With NUL as sep the whole value is one part. The walk stops at the first failing value, and
  // that value's first failing check is the one returned.
  eachPart(value, sep, [&](std::string_view v) {
    error = checkLength(vr, v);
    if (!error) error = checkFormat(vr, v);
    return !error;
  });
  return error;
}

}  // namespace dicomcore
