/*
 * Applies edit rules to one parsed document in memory. checkRules drops disabled rules and checks
 * the rest once. applyRules then walks the checked list in order: it finds the first element with
 * each target tag, computes the new value in actionValue (literal or RE2 replacement, copy,
 * prefix, suffix, memoised UID), and either swaps in a freshly encoded element from valueElement
 * or erases the old one. Each rule sees the document as earlier rules left it. Each real change
 * yields one change record and, on request, a display pair, while the caller shares one uidMemo
 * across files.
 */
#include "apply.h"

#include <memory>
#include <optional>

#include <re2/re2.h>

#include "display.h"
#include "failure.h"
#include "rules.h"
#include "values.h"

namespace dicomcore {

namespace {

// Length of the UTF-8 sequence at the front of text; 1 for an invalid byte, 0 at the end.
std::size_t runeWidth(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  std::size_t n = 0;
  if (b0 < 0x80) return 1;
  // Lead bytes C2–DF, E0–EF and F0–F4 announce 2, 3 and 4 byte sequences. Any other byte, such as
  // a stray continuation byte, counts as one.
  if (b0 >= 0xC2 && b0 <= 0xDF)
    n = 2;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
    n = 3;
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    n = 4;
  else
    return 1;
  // A sequence cut short by the end of text, or failing validUTF8, also counts as one byte, so a
  // caller stepping by this width always moves forward on non-empty text.
  if (text.size() < n) return 1;
  std::string_view head = text.substr(0, n);
  return validUTF8(head) ? n : 1;
}

bool nameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Expands $1, ${1}, $name, ${name} and $$ of a replacement template for one match. A reference to
// a group that does not exist or did not take part gives nothing; a "$" that starts no reference
// stays as it is.
void expandTemplate(std::string& out, std::string_view tmpl, const RE2& re,
                    const std::vector<re2::StringPiece>& groups) {
  const auto& named = re.NamedCapturingGroups();
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    if (c != '$' || i + 1 >= tmpl.size()) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (tmpl[i + 1] == '$') {
      out.push_back('$');
      i += 2;
      continue;
    }
    std::string_view name;
    std::size_t next = i + 1;
    if (tmpl[i + 1] == '{') {
      const auto close = tmpl.find('}', i + 2);
      // An unclosed brace leaves the "$" literal, and the brace and its text are copied on later
      // passes.
      if (close == std::string_view::npos) {
        out.push_back('$');
        ++i;
        continue;
      }
      name = tmpl.substr(i + 2, close - i - 2);
      bool ok = !name.empty();
      for (char n : name) ok = ok && nameChar(n);
      if (!ok) {
        out.push_back('$');
        ++i;
        continue;
      }
      next = close + 1;
    } else {
      // An unbraced name runs as far as name characters go, so "$1x" reads the name "1x", not
      // group 1 followed by x.
      std::size_t j = i + 1;
      while (j < tmpl.size() && nameChar(tmpl[j])) ++j;
      if (j == i + 1) {
        out.push_back('$');
        ++i;
        continue;
      }
      name = tmpl.substr(i + 1, j - i - 1);
      next = j;
    }
    std::optional<std::size_t> index;
    bool digits = true;
    for (char n : name) digits = digits && n >= '0' && n <= '9';
    // Digits stop accumulating once the value passes the group count, which keeps it from
    // overflowing. Such an index then fails the bound check below and expands to nothing; "$9"
    // with one group gives "".
    if (digits) {
      std::size_t v = 0;
      for (char n : name) {
        v = v * 10 + static_cast<std::size_t>(n - '0');
        if (v > groups.size()) break;
      }
      index = v;
    } else if (const auto it = named.find(std::string(name)); it != named.end()) {
      index = static_cast<std::size_t>(it->second);
    }
    // A null data pointer marks a group that did not take part, such as the second group of
    // (\d)(\d)? against a lone digit, which expands to nothing.
    if (index && *index < groups.size() && groups[*index].data() != nullptr) {
      out.append(groups[*index].data(), groups[*index].size());
    }
    i = next;
  }
}

std::string replaceRegex(const RE2& re, std::string_view text, std::string_view tmpl) {
  const int groupCount = re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(groupCount) + 1);
  std::string out;
  std::size_t lastMatchEnd = 0;
  std::size_t searchPos = 0;
  while (searchPos <= text.size()) {
    if (!re.Match(re2::StringPiece(text.data(), text.size()), searchPos, text.size(), RE2::UNANCHORED, groups.data(),
                  static_cast<int>(groups.size()))) {
      break;
    }
    // Trace for A* over BAAB: the empty match at 0 gives "-", and AA at 1..3 gives "B-". The empty
    // match at 3 sits right behind AA and is skipped, and the empty match at 4 gives "B-", so the
    // result is "-B-B-". The start == 0 test lets an empty first match at 0 count although
    // lastMatchEnd is still 0.
    const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
    const auto end = start + groups[0].size();
    out.append(text.substr(lastMatchEnd, start - lastMatchEnd));
    // An empty match right behind the previous match is not a new match.
    if (end > lastMatchEnd || start == 0) expandTemplate(out, tmpl, re, groups);
    lastMatchEnd = end;
    // The next search starts at the match end, but after an empty match it steps one whole UTF-8
    // sequence, so "中文" with x* gives "|中|文|". At the end of text the width is 0, and the one-byte
    // step pushes searchPos past size and ends the loop.
    const std::size_t width = runeWidth(text.substr(searchPos));
    if (searchPos + width > end) {
      searchPos += width;
    } else if (searchPos + 1 > end) {
      ++searchPos;
    } else {
      searchPos = end;
    }
  }
  out.append(text.substr(lastMatchEnd));
  return out;
}

// Replaces occurrences left to right without rescanning inserted text, so the replacement may
// contain the search text.
std::string replaceLiteral(std::string_view text, std::string_view search, std::string_view with) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto hit = text.find(search, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(with);
    pos = hit + search.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The record id joins the file and rule IDs with ":". sensitive is true exactly for group 0010
// tags, and an absent before or after becomes null.
Tree changeRecord(const std::string& fileID, const std::string& fileName, const std::string& path, const Rule& rule,
                  tagNumber target, std::string_view keyword, const std::optional<std::string>& before,
                  const std::optional<std::string>& after) {
  Tree r = Tree::object();
  r["id"] = fileID + ":" + rule.ID;
  r["fileId"] = fileID;
  r["fileName"] = fileName;
  r["path"] = path;
  r["ruleId"] = rule.ID;
  r["tag"] = tagText(target);
  r["keyword"] = std::string(keyword);
  r["before"] = before ? Tree(*before) : Tree(nullptr);
  r["after"] = after ? Tree(*after) : Tree(nullptr);
  r["status"] = "changed";
  r["sensitive"] = tagGroup(target) == 0x0010;
  return r;
}

bool asciiOnly(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

// The value an action gives: the new text, or nothing when the element goes. `before` is the
// present value, absent when the element is missing.
Result<std::optional<std::string>> actionValue(const checkedRule& checked, const document& doc,
                                               const std::optional<std::string>& before, uidMemo& memo,
                                               const std::string& fileID) {
  const Rule& rule = checked.rule;
  const std::string old = before.value_or(std::string());
  switch (checked.action) {
    case ruleAction::set: return str(rule.Value);
    case ruleAction::copy: {
      // The source is read from the document as earlier rules left it. A missing source or a
      // non-text VR refuses the rule.
      const element* found = doc.find(checked.source);
      if (found == nullptr || !textVR(found->vr)) return fail("复制来源标签不存在或不是文本");
      return doc.value(checked.source);
    }
    case ruleAction::clear: return std::string();
    case ruleAction::remove: return std::optional<std::string>();
    case ruleAction::prefix: return str(rule.Value) + old;
    case ruleAction::suffix: return old + str(rule.Value);
    case ruleAction::replace:
      // Without a compiled pattern the search text is matched literally, so regex syntax in it is
      // plain text.
      if (!checked.pattern) return replaceLiteral(old, str(rule.Search), str(rule.Replace));
      return replaceRegex(*checked.pattern, old, str(rule.Replace));
    case ruleAction::generateUID: {
      // One new UID per old value within a job; a missing or empty value gets one per file.
      const std::string key = before && !before->empty() ? tagText(checked.target) + ":" + *before
                                                         : tagText(checked.target) + "::" + fileID;
      // Keys look like "0020000D:1.2.3" for a value and "0020000D::f1" for a file f1 without one,
      // so files sharing an old value share the new UID.
      auto found = memo.find(key);
      if (found == memo.end()) {
        auto uid = newUID();
        if (!uid) return fail("无法生成 UID");
        found = memo.emplace(key, *uid).first;
      }
      return found->second;
    }
  }
  return fail("不支持的编辑动作");
}

// The checked, encoded element that carries a new text value of the target.
Result<element> valueElement(const document& doc, tagNumber target, std::string_view vr, const std::string& text) {
  if (auto bad = validateValue(target, vr, text)) return std::unexpected(*bad);
  // Non-ASCII text needs the character set to be exactly "ISO_IR 192", so a multi-valued set such
  // as "ISO_IR 192\GB18030" is refused as well.
  if (doc.charset != "ISO_IR 192" && !asciiOnly(text)) {
    return fail("当前字符集不支持写入非 ASCII 值；中文修改需要 ISO_IR 192 UTF-8 文件");
  }
  auto encoding = encodeElement(target, vr, text, doc.implicit);
  if (!encoding) return std::unexpected(encoding.error());
  // The encoding is the header, the text, then one pad byte for odd lengths. For a 3-byte "ROE",
  // headerSize = total − 3 − 1, and value then covers the text without its pad.
  const std::size_t headerSize = encoding->size() - text.size() - (text.size() % 2);
  auto owned = std::make_shared<const std::string>(std::move(*encoding));
  element made;
  made.tag = target;
  made.vr = std::string(vr);
  made.raw = *owned;
  made.value = std::string_view(*owned).substr(headerSize, text.size());
  // value points into the encoded string, which owned keeps alive when the element is moved into
  // the document.
  made.owned = std::move(owned);
  return made;
}

}  // namespace

Result<checkedRules> checkRules(const std::vector<Rule>& rules) {
  checkedRules out;
  for (const Rule& rule : rules) {
    // Disabled rules are dropped before checking, so a malformed disabled rule never causes a
    // refusal.
    if (!rule.Enabled) continue;
    auto checked = checkRule(rule);
    if (!checked) return std::unexpected(std::move(checked.error()));
    out.push_back(std::move(*checked));
  }
  return out;
}

Result<std::vector<Tree>> applyRules(document& doc, const checkedRules& rules, uidMemo& memo, const std::string& fileID,
                                     const std::string& fileName, const std::string& path,
                                     std::vector<changeDisplay>* shown) {
  std::vector<Tree> records;
  for (const checkedRule& checked : rules) {
    const Rule& rule = checked.rule;
    const tagNumber target = checked.target;
    const std::string_view dictVR = checked.info.vr;
    // From the element's own value bytes, padding included, as the tag lists read them.
    const auto display = [&](std::string_view value) { return inspectTextValue(value, dictVR, doc.charset).text; };

    std::optional<std::size_t> index;
    // Only the first element with the target tag is read or changed.
    for (std::size_t i = 0; i < doc.elements.size(); ++i) {
      if (doc.elements[i].tag == target) {
        index = i;
        break;
      }
    }
    std::optional<std::string> before;
    if (index) {
      // A present element whose VR differs from the dictionary's refuses the whole call, even for
      // remove.
      if (doc.elements[*index].vr != dictVR) return fail("实际标签 VR 与字典不一致，拒绝修改");
      before = doc.value(target);
    } else {
      // For a missing target, skip drops the rule and error refuses. Otherwise (add) a remove or
      // clear has nothing to do, while the other actions create the element from an empty old
      // value.
      if (checked.missing == missingBehavior::skip) continue;
      if (checked.missing == missingBehavior::error) return fail("必需修改的标签不存在");
      if (checked.action == ruleAction::remove || checked.action == ruleAction::clear) continue;
    }

    const auto next = actionValue(checked, doc, before, memo, fileID);
    if (!next) return std::unexpected(next.error());
    // No record is made when the value is unchanged. The comparison uses the untrimmed new value,
    // so "DOE^JOHN  " over "DOE^JOHN" still records a change whose before and after read the same.
    if (before && *next && *before == **next) continue;

    std::optional<std::string> shownBefore;
    if (shown && index) shownBefore = display(doc.elements[*index].value);
    // Removal reaches here only with index set, since a remove on a missing element continued
    // above.
    if (!*next) {
      doc.elements.erase(doc.elements.begin() + static_cast<std::ptrdiff_t>(*index));
      records.push_back(changeRecord(fileID, fileName, path, rule, target, checked.info.keyword, before, std::nullopt));
      if (shown) shown->push_back({std::move(shownBefore), std::nullopt});
      continue;
    }
    // Trailing spaces are stripped before encoding, and the record's after holds the stripped
    // text.
    std::string text = **next;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    auto made = valueElement(doc, target, dictVR, text);
    if (!made) return std::unexpected(made.error());
    if (shown) {
      // These are the written value's bytes including any pad, the same form from which the before
      // display was read.
      const std::string_view written = made->raw.substr(made->raw.size() - text.size() - text.size() % 2);
      shown->push_back({std::move(shownBefore), display(written)});
    }
    if (index) {
      doc.elements[*index] = std::move(*made);
    } else {
      doc.elements.push_back(std::move(*made));
    }
    records.push_back(changeRecord(fileID, fileName, path, rule, target, checked.info.keyword, before, text));
  }
  return records;
}

Result<std::vector<Tree>> applyRules(document& doc, const std::vector<Rule>& rules, uidMemo& memo,
                                     const std::string& fileID, const std::string& fileName, const std::string& path) {
  // Checks every rule before applying any, so an invalid rule leaves doc untouched. No display
  // pairs are collected.
  const auto checked = checkRules(rules);
  if (!checked) return std::unexpected(checked.error());
  return applyRules(doc, *checked, memo, fileID, fileName, path);
}

}  // namespace dicomcore
