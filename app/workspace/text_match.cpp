/*
 * Lower-cases UTF-8 for search in ASCII and in a few two-byte Latin, Greek and Cyrillic ranges,
 * and trims blanks. queryMatcher checks whether its wanted text occurs in its fields, lowered and
 * joined by blanks.
 */
#include "workspace/text_match.h"

#include <cstdint>

namespace selvane {

namespace {

char32_t lowerCodePoint(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;  // Latin-1
  if (c >= 0x100 && c <= 0x17F) {                            // Latin Extended-A
    // Within these two stretches of Latin Extended-A, capitals sit at odd code points. Everywhere
    // else in the block they sit at even ones.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    // U+0178 has its small form in Latin-1, U+00FF, not next to it.
    if (c == 0x178) return 0xFF;
    // These code points are returned unchanged, without the even/odd pairing.
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 0) ? c + 1 : c;
  }
  // Greek capitals move up 32, skipping U+03A2.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  // The Cyrillic capitals U+0400–U+040F have their small forms 80 higher, at U+0450–U+045F.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

void appendLower(std::string& out, std::string_view text) {
  // Lower case never takes more bytes here, so the text is written in place of a reserved tail.
  const std::size_t start = out.size();
  // The input's byte count is an upper bound on the output; the resize at the end trims the unused
  // tail.
  out.resize(start + text.size());
  char* to = out.data() + start;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      *to++ = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b);
      ++i;
      continue;
    }
    // Only two-byte sequences hold letters with a case here; everything else is copied as it is.
    if ((b & 0xE0) == 0xC0 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      const char32_t c = (static_cast<char32_t>(b & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
      // Overlong forms below U+0080 are not folded; their bytes are copied one by one below.
      if (c >= 0x80) {
        const char32_t lower = lowerCodePoint(c);  // stays below U+0800: two bytes again
        *to++ = static_cast<char>(0xC0 | (lower >> 6));
        *to++ = static_cast<char>(0x80 | (lower & 0x3F));
        i += 2;
        continue;
      }
    }
    *to++ = static_cast<char>(b);
    ++i;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendLower(out, text);
  return out;
}

std::string_view trimmedText(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool queryMatcher::operator()(const std::vector<std::string_view>& fields) const {
  // An empty wanted text matches any fields, even none.
  if (wanted_.empty()) return true;
  // joined_ is reused across calls, so each call starts from an empty buffer.
  joined_.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A blank between fields lets a query span two adjacent fields, such as a keyword and the VR
    // after it.
    if (i) joined_ += ' ';
    appendLower(joined_, fields[i]);
  }
  return joined_.find(wanted_) != std::string::npos;
}

bool matches(std::string_view query, const std::vector<std::string_view>& fields) {
  return queryMatcher(query)(fields);
}

}  // namespace selvane
