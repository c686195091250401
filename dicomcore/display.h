// Display texts of element values: which bytes are shown as text and which only as a byte summary,
// the supported character sets (decoded strictly and proven to round-trip), and typed parser values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "dictionary.h"

namespace dicomcore {

constexpr std::size_t maxPreviewCharacters = 16384;
constexpr std::size_t maxSummaryBytes = 32;

struct displayValue {
  std::string text;
  bool truncated = false;
};

struct decodedDisplayValue {
  std::string text;
  bool truncated = false;
  bool decoded = false;  // the whole value was decoded losslessly into text
};

// The text, cut to its first 16,384 code points and marked when longer.
displayValue limitPreviewValue(std::string_view text);

// "label · N 字节 · HEX" of at most the first 32 bytes, "…" when longer.
displayValue rawTextFallback(std::string_view value, std::string_view label);

// A text-VR value under the level's Specific Character Set (trailing blanks and NULs removed by
// the caller).
decodedDisplayValue inspectDecodedTextValue(std::string_view value, std::string_view vr, std::string_view charset);
displayValue inspectTextValue(std::string_view value, std::string_view vr, std::string_view charset);
// The same display text, answered as a view of the value's own bytes whenever it is those bytes
// (a plain value in a set that holds ASCII as itself costs no copy); `scratch` holds any other text.
std::string_view inspectTextView(std::string_view value, std::string_view vr, std::string_view charset,
                                 std::string& scratch);

// Shortest text that reads back to the same double; plain for decimal exponents -4 to 5,
// otherwise exponent form ("1.234567e+06").
std::string formatFloat(double value);

// An element as the DICOM parser gives it: the value is typed, and views point into the parser's
// own storage (nothing is copied, so a large value costs no more than its display).
struct parsedElement {
  enum class kind { texts, bytes, integers, floats, pixelData, other };
  using integerList =
      std::variant<std::span<const std::uint16_t>, std::span<const std::int16_t>, std::span<const std::uint32_t>,
                   std::span<const std::int32_t>, std::span<const std::uint64_t>, std::span<const std::int64_t>>;
  using floatList = std::variant<std::span<const float>, std::span<const double>>;

  tagNumber tag = 0;
  std::string vr;
  std::uint32_t length = 0;  // the declared value length
  enum kind kind = kind::other;
  std::string_view texts;  // texts: the values already joined with "\"
  std::string_view bytes;  // bytes: the value's bytes as stored
  integerList integers;
  floatList floats;
};

// The VRs whose values are shown only as a byte summary, whatever bytes they hold.
bool binaryVR(std::string_view vr);

displayValue tagDisplayValue(const parsedElement& element);

}  // namespace dicomcore
