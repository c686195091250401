// Tag notation as people write it: "(0010,0010)", "0010,0010", "0010 0010" and "00100010" are one
// tag. The engine reads it into a number; the workspace compares and searches by its digits.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace selvane::base {

// The text with every "(", ")", "," and blank removed; nothing else is touched.
std::string tagNotationDigits(std::string_view text);

enum class tagNotationFault {
  notEightDigits,  // not eight characters once the punctuation is removed
  notHexadecimal,  // eight characters, not all hexadecimal digits
};
// The tag written in text: eight hexadecimal digits, either case, once the punctuation is removed.
std::expected<std::uint32_t, tagNotationFault> parseTagNotation(std::string_view text);

}  // namespace selvane::base
