/*
 * Lower-cases UTF-8 text for the workspace search and tests a prepared query as a substring of a
 * row's fields. Decoded code points in a few alphabets are mapped to lower case and re-encoded in
 * place. Bytes that do not decode are copied unchanged, so any text can be searched.
 */
#include "workspace/search.h"

#include <cstdint>

#include "selvane_base/ascii_case.h"

namespace selvane {
namespace {

// One code point from UTF-8; false (and n = 1) on a malformed sequence.
bool decode(std::string_view s, std::size_t at, char32_t& cp, std::size_t& n) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char c = b(0);
  n = 1;
  if (c < 0x80) {
    cp = c;
    return true;
  }
  // The lead byte gives the length. Bytes from 0x80 to 0xC1 never start a valid sequence, and a
  // lead byte past 0xF4 would give a value beyond U+10FFFF.
  std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (len == 0 || c > 0xF4 || at + len > s.size()) return false;
  // Keeps the lead byte's payload bits: for é (C3 A9) that is 0x03, and then (0x03 << 6) | 0x29
  // gives 0xE9.
  char32_t v = c & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return false;
    v = (v << 6) | (b(i) & 0x3F);
  }
  // Overlong three- and four-byte forms, values past U+10FFFF and surrogates are all rejected.
  if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) {
    return false;
  }
  cp = v;
  n = len;
  return true;
}

char32_t lower(char32_t c) {
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;  // Latin-1
  // In this block capitals sit on even code points, except in two runs where they sit on odd ones;
  // Ł at 0x141 lies in an odd run and becomes 0x142.
  if (c >= 0x100 && c <= 0x17F) {                            // Latin Extended-A: pairs
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    if (oddUpper) return (c % 2) ? c + 1 : c;
    return (c % 2) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic
  // The Cyrillic capitals before А sit 0x50 below their small letters.
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width Latin
  return c;
}

// Writes c as UTF-8 at out and moves past it.
void put(char*& out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

void appendLower(std::string& out, std::string_view text) {
  // A lower-case letter never takes more bytes than its capital, so the text's size is enough.
  const std::size_t start = out.size();
  // Sized for the worst case, then trimmed to what was actually written.
  out.resize(start + text.size());
  char* to = out.data() + start;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {  // the common case, byte by byte
      *to++ = base::asciiLower(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t n = 1;
    // An invalid byte is copied as it is, and decoding resumes at the next byte.
    if (decode(text, i, cp, n)) {
      put(to, lower(cp));
    } else {
      *to++ = c;
    }
    i += n;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendLower(out, text);
  return out;
}

textMatcher::textMatcher(std::string_view query) : wanted_(lowerText(trimAsciiWhitespace(query))) {}

template <class Fields>
bool textMatcher::test(const Fields& fields) const {
  // An empty or blank query matches every row without joining anything.
  if (wanted_.empty()) return true;
  joined_.clear();
  bool first = true;
  for (std::string_view f : fields) {
    // One blank between fields lets a query span two neighbouring fields, as "0010 pn" does.
    if (!first) joined_ += ' ';
    first = false;
    appendLower(joined_, f);
  }
  return joined_.find(wanted_) != std::string::npos;
}

bool textMatcher::operator()(std::initializer_list<std::string_view> fields) const { return test(fields); }
bool textMatcher::operator()(const std::vector<std::string_view>& fields) const { return test(fields); }

bool matches(std::string_view query, const std::vector<std::string_view>& fields) { return textMatcher(query)(fields); }

}  // namespace selvane
