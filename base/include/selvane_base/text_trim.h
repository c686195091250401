// Trimming, each function named for what it strips: DICOM pads its values with blanks (and UIDs
// with a NUL), while text a person typed may carry any ASCII white space.
#pragma once

#include <string_view>

namespace selvane::base {

// " ", "\t", "\n", "\r", "\v" or "\f".
constexpr bool asciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Leading and trailing ASCII white space removed.
std::string_view trimAsciiWhitespace(std::string_view text);
// Leading and trailing blanks removed, and no other white space.
std::string_view trimSurroundingBlanks(std::string_view text);
// Trailing blanks removed.
std::string_view trimTrailingBlanks(std::string_view text);
// Trailing blanks and NUL bytes removed.
std::string_view trimTrailingBlanksAndNuls(std::string_view text);

}  // namespace selvane::base
