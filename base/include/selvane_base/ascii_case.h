// Case folding of ASCII letters only, for what the system compares without regard to case
// (file name extensions, URL schemes, search keys): every other byte passes unchanged, so any
// byte string, valid UTF-8 or not, folds safely and keeps its length.
#pragma once

#include <string>
#include <string_view>

namespace selvane::base {

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with A–Z turned to a–z.
std::string asciiLowered(std::string_view text);
// Whether a and b are the same but for the case of ASCII letters.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace selvane::base
