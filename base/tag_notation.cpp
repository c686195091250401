/*
 * Strips punctuation and reads the eight characters left as hexadecimal into a 32-bit tag, the
 * first four digits becoming the high 16 bits: "(0010,0020)" gives 0x00100020.
 */
#include "selvane_base/tag_notation.h"

namespace selvane::base {

namespace {

// Only the space counts as a blank here; a tab is kept and then fails the digit check.
bool punctuation(char c) { return c == '(' || c == ')' || c == ',' || c == ' '; }

}  // namespace

std::string tagNotationDigits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (!punctuation(c)) out += c;
  }
  return out;
}

std::expected<std::uint32_t, tagNotationFault> parseTagNotation(std::string_view text) {
  const std::string digits = tagNotationDigits(text);
  // Length is checked before the digits, so "0010,001" is notEightDigits even though every
  // character is hexadecimal.
  if (digits.size() != 8) return std::unexpected(tagNotationFault::notEightDigits);
  std::uint32_t value = 0;
  for (const char c : digits) {
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::unexpected(tagNotationFault::notHexadecimal);
    }
    // Eight shifts of four bits fill exactly 32 bits, so value cannot overflow.
    value = (value << 4) | d;
  }
  return value;
}

}  // namespace selvane::base
