/*
 * Turns edit rules and job requests to and from JSON, checks a rule into the form a batch applies,
 * and makes random UIDs. One field list per type drives both encoding and decoding, so both use
 * the same keys. Decoding starts from a default value, and any parse or type error becomes a
 * single message per type. check is the one validation behind both checkRule and Validate; it adds
 * to process-wide atomic counters for every rule checked and every regex compiled, which
 * ruleChecksSoFar reports. newUID draws 16 bytes from a randomSource, by default OpenSSL's
 * RAND_bytes, and writes them as a decimal under "2.25.".
 */
#include "rules.h"

#include <atomic>
#include <climits>
#include <exception>
#include <type_traits>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <re2/re2.h>

#include "values.h"

namespace dicomcore {

namespace {

Error fail(std::string message) { return Error{std::move(message)}; }

// Absent key and null both leave the default; any other type than the field's throws.
template <class T>
void readField(const Tree& j, const char* key, T& out) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  // get<T> throws when the JSON type does not fit the field; decode turns that into the caller's
  // message.
  out = it->template get<T>();
}

template <class T>
void readField(const Tree& j, const char* key, std::optional<T>& out) {
  // An absent key or a null value gives an empty optional, which the rule check treats differently
  // from a present value.
  out.reset();
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return;
  out = it->template get<T>();
}

void requireObject(const Tree& j) {
  if (!j.is_object()) {
    // The error thrown is the library's own type_error, so a non-object goes through the same
    // catch in decode as any field mismatch.
    throw nlohmann::detail::type_error::create(302, std::string("object expected, got ") + j.type_name(), &j);
  }
}

// Any JSON value, null included, is kept as it stands.
void readField(const Tree& j, const char* key, Tree& out) {
  const auto it = j.find(key);
  out = it == j.end() ? Tree() : *it;
}

template <class T>
Tree encodeField(const T& v) {
  return Tree(v);
}
template <class T>
Tree encodeField(const std::optional<T>& v) {
  // An empty optional is written as null, which readField reads back as empty again.
  return v ? Tree(*v) : Tree(nullptr);
}

template <class T>
Result<T> decode(const Tree& j, const char* message) {
  try {
    return j.get<T>();
  } catch (const std::exception&) {
    // Any exception during conversion maps to the one message, so the detail of which field failed
    // is not kept.
    return std::unexpected(fail(message));
  }
}

template <class T>
Result<T> decodeText(std::string_view json, const char* message) {
  // Parsing with exceptions off gives a discarded value for malformed text instead of throwing.
  const Tree j = Tree::parse(json.begin(), json.end(), nullptr, false);
  if (j.is_discarded()) return std::unexpected(fail(message));
  return decode<T>(j, message);
}

constexpr const char* badRule = "规则格式无效";
constexpr const char* badRequest = "任务请求格式无效";

}  // namespace

namespace {

// Each key once, in the order it is written.
template <class R, class F>
requires std::is_same_v<std::remove_const_t<R>, Rule>
void eachField(R& r, F&& f) {
  f("id", r.ID);
  f("enabled", r.Enabled);
  f("targetTag", r.TargetTag);
  f("targetKeyword", r.TargetKeyword);
  f("action", r.Action);
  f("value", r.Value);
  f("secondaryValue", r.SecondaryValue);
  f("sourceTag", r.SourceTag);
  f("search", r.Search);
  f("replace", r.Replace);
  f("regex", r.Regex);
  f("vr", r.VR);
  f("condition", r.Condition);
  f("missingBehavior", r.MissingBehavior);
}

template <class Q, class F>
requires std::is_same_v<std::remove_const_t<Q>, JobRequest>
void eachField(Q& q, F&& f) {
  f("scanId", q.ScanID);
  f("sources", q.Sources);
  f("rules", q.Rules);
  f("outputDir", q.OutputDir);
  f("preserveStructure", q.PreserveStructure);
  f("conflictStrategy", q.ConflictStrategy);
}

template <class T>
void encode(Tree& j, const T& value) {
  // Starting from an empty object means any earlier contents of j leave no stale keys.
  j = Tree::object();
  eachField(value, [&](const char* key, const auto& v) { j[key] = encodeField(v); });
}

template <class T>
void decodeInto(const Tree& j, T& value) {
  requireObject(j);
  // Reset first, so keys missing from the JSON leave defaults rather than the earlier contents of
  // value.
  value = T{};
  eachField(value, [&](const char* key, auto& v) { readField(j, key, v); });
}

}  // namespace

void to_json(Tree& j, const Rule& r) { encode(j, r); }
void from_json(const Tree& j, Rule& r) { decodeInto(j, r); }
void to_json(Tree& j, const JobRequest& q) { encode(j, q); }
void from_json(const Tree& j, JobRequest& q) { decodeInto(j, q); }

Result<Rule> decodeRule(const Tree& j) { return decode<Rule>(j, badRule); }
Result<Rule> parseRule(std::string_view json) { return decodeText<Rule>(json, badRule); }
Result<JobRequest> decodeJobRequest(const Tree& j) { return decode<JobRequest>(j, badRequest); }
Result<JobRequest> parseJobRequest(std::string_view json) { return decodeText<JobRequest>(json, badRequest); }

bool editable(tagNumber tag, std::string_view vr) {
  const auto group = tagGroup(tag);
  // Example: 0x7FE00010 has group 0x7FE0, above 0x0027, so it is refused. Odd groups are refused
  // whatever their range.
  if (group < 0x0008 || group > 0x0027 || (group & 1u) != 0) return false;
  // Element 0 is a group length.
  if (tagElement(tag) == 0) return false;
  if (!textVR(vr)) return false;
  return tag != 0x00080001 && tag != 0x00080005 && tag != 0x00080016 && tag != 0x00080018;
}

namespace {

std::atomic<std::uint64_t> rulesChecked{0};
std::atomic<std::uint64_t> expressionsCompiled{0};

// The rule's own check; the checked form is filled in as the check goes.
std::optional<Error> check(const Rule& rule, checkedRule& out) {
  // Counted at entry, so a refused rule counts too, as does each call through Validate.
  ++rulesChecked;
  const auto target = parseTag(rule.TargetTag);
  if (!target) return fail("标签格式无效");
  const auto info = tagInfo(*target);
  // "Unknown" is the keyword the dictionary gives for a tag it does not hold.
  if (info.keyword == "Unknown" || !editable(*target, info.vr)) {
    return fail("此标签只读；像素、序列、文件元信息及图像结构标签不可修改");
  }
  // An empty VR is treated like an absent one; only a VR that is given and differs is refused.
  if (rule.VR && !rule.VR->empty() && *rule.VR != info.vr) return fail("VR 与标准标签字典不一致");
  if (!rule.Condition.is_null()) return fail("暂不支持条件规则，请删除条件后重试");
  const auto missing = parseMissingBehavior(rule.MissingBehavior);
  if (!missing) return fail("缺失标签处理方式无效");

  const auto action = parseRuleAction(rule.Action);
  if (!action) return fail("不支持的编辑动作");
  // The fields of out are set only after the common checks pass; on a later refusal checkRule
  // discards the partly filled form.
  out.action = *action;
  out.missing = *missing;
  out.target = *target;
  out.info = info;
  switch (*action) {
    case ruleAction::set:
      if (!rule.Value) return fail("请输入修改后的值");
      // The format check for a set value is whatever validateValue answers for the target's VR.
      return validateValue(*target, info.vr, *rule.Value);
    case ruleAction::copy: {
      if (!rule.SourceTag) return fail("请选择复制来源标签");
      const auto source = parseTag(*rule.SourceTag);
      if (!source) return fail("请选择复制来源标签");
      // The source must hold text but need not be editable itself.
      if (!textVR(tagInfo(*source).vr)) return fail("仅支持从文本标签复制");
      out.source = *source;
      return std::nullopt;
    }
    case ruleAction::clear:
    case ruleAction::remove: return std::nullopt;
    case ruleAction::prefix:
    case ruleAction::suffix: {
      if (!rule.Value) return fail("请输入前缀或后缀");
      const auto vr = info.vr;
      if (vr == "UI" || vr == "DA" || vr == "TM" || vr == "DT" || vr == "AS") {
        return fail("此 VR 不支持添加前后缀");
      }
      return std::nullopt;
    }
    case ruleAction::replace:
      // An empty search string is refused just like a missing one.
      if (!rule.Search || rule.Search->empty()) return fail("请输入查找值");
      if (rule.Regex) {
        // Counted before compiling, so an expression that fails to compile still counts.
        ++expressionsCompiled;
        // RE2::Quiet keeps a bad pattern from being logged; the shared pointer lets copies of the
        // checked rule share one compiled expression.
        auto re = std::make_shared<const RE2>(re2::StringPiece(rule.Search->data(), rule.Search->size()), RE2::Quiet);
        if (!re->ok()) return fail("正则表达式无效");
        out.pattern = std::move(re);
      }
      return std::nullopt;
    case ruleAction::generateUID:
      if (info.vr != "UI") return fail("仅 UI 类型标签支持生成 UID");
      return std::nullopt;
  }
  // Reached only if the enum holds a value that none of the cases cover.
  return fail("不支持的编辑动作");
}

}  // namespace

Result<checkedRule> checkRule(const Rule& rule) {
  checkedRule out;
  if (auto refused = check(rule, out)) return std::unexpected(std::move(*refused));
  // The rule is copied only once it has passed, so the checked form owns its own copy.
  out.rule = rule;
  return out;
}

std::optional<Error> Validate(const Rule& rule) {
  // Runs the same check and throws away the form it fills in.
  checkedRule unused;
  return check(rule, unused);
}

ruleCheckCounts ruleChecksSoFar() { return {rulesChecked.load(), expressionsCompiled.load()}; }

std::optional<Error> secureRandom(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int length, so a larger request is refused before the cast.
  if (out.size() > static_cast<std::size_t>(INT_MAX)) return fail("安全随机数源请求过大");
  // Clearing the queue first means the error read below belongs to this call.
  ERR_clear_error();
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return std::nullopt;
  char text[256] = {};
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  // Uses OpenSSL's own text when it has one, and a fixed message otherwise.
  return fail(text[0] != '\0' ? text : "安全随机数源不可用");
}

std::string uidFromBytes(const std::array<std::uint8_t, 16>& bytes) {
  // Long division by ten of the big-endian number; digits come out least significant first.
  std::array<std::uint8_t, 16> n = bytes;
  std::string digits;
  bool zero = false;
  // Each pass divides the whole number by ten, and the loop stops once the quotient is all zero,
  // so at least one digit is always produced. Example: fifteen zero bytes then 0x0C. The first
  // pass leaves 1 and pushes '2'; the second leaves 0 and pushes '1'; reversed, this gives
  // "2.25.12". All zero bytes give "2.25.0".
  while (!zero) {
    unsigned remainder = 0;
    zero = true;
    for (auto& b : n) {
      // The remainder is below 10 and is shifted by one byte, so cur stays below 2560 and fits
      // easily.
      const unsigned cur = (remainder << 8) | b;
      b = static_cast<std::uint8_t>(cur / 10u);
      remainder = cur % 10u;
      zero = zero && b == 0;
    }
    digits.push_back(static_cast<char>('0' + remainder));
  }
  return "2.25." + std::string(digits.rbegin(), digits.rend());
}

Result<std::string> newUID(const randomSource& source) {
  std::array<std::uint8_t, 16> bytes{};
  // A failure of the source is passed on unchanged, and no UID is made from the zeroed bytes.
  if (auto error = source(bytes)) return std::unexpected(std::move(*error));
  return uidFromBytes(bytes);
}

}  // namespace dicomcore
