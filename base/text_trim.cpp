/*
 * Four trims that each narrow a string_view in place, never copying, so every result points into
 * the caller's text and must not outlive it.
 */
#include "selvane_base/text_trim.h"

namespace selvane::base {

std::string_view trimAsciiWhitespace(std::string_view text) {
  while (!text.empty() && asciiWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && asciiWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trimSurroundingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Once the leading blanks are gone, the trailing work is left to trimTrailingBlanks.
  return trimTrailingBlanks(text);
}

std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view trimTrailingBlanksAndNuls(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

}  // namespace selvane::base
