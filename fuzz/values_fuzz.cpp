// Value checks, VM texts, rule decoding and rule validation (with regular expressions) on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rules.h"
#include "values.h"

namespace {
// The two tables are paired by index: data[0] picks the same position in both, so each VR is
// checked with the tag beside it. Both tables must keep the same length.
constexpr std::string_view vrs[] = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                    "PN", "SH", "ST", "TM", "UC", "UI", "UR", "UT", "US"};
constexpr dicomcore::tagNumber tags[] = {0x00080055, 0x00101010, 0x00080008, 0x00080020, 0x00101030, 0x0008002A,
                                         0x00181620, 0x00101000, 0x00104000, 0x00100010, 0x00080050, 0x00080081,
                                         0x00080030, 0x00080119, 0x0020000D, 0x00080120, 0x0008030E, 0x00091001};
}  // namespace

// Two control bytes are needed, the VR pick and the mode; shorter inputs are skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t pick = data[0] % std::size(vrs);
  // The text under test is everything after the control bytes, and may be empty.
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (data[1] % 4) {
    case 0: {
      const auto error = dicomcore::validateValue(tags[pick], vrs[pick], text);
      // Any value validateValue accepts must also be valid UTF-8; otherwise the run traps.
      if (!error && !dicomcore::validUTF8(text)) __builtin_trap();
      break;
    }
    // The expected multiplicity is pick + 1, a number from 1 to 18.
    case 1: (void)dicomcore::validVM(text, pick + 1); break;
    case 2: {
      dicomcore::Rule rule;
      rule.TargetTag = "(0008,1030)";
      rule.Action = "replace";
      rule.Search = std::string(text);
      // Target and action are fixed, so only the search text, taken as a regular expression,
      // varies.
      rule.Regex = true;
      (void)dicomcore::Validate(rule);
      break;
    }
    default:
      // Mode 3 feeds the same text both to rule decoding, with validation when it decodes, and to
      // job-request decoding.
      if (const auto rule = dicomcore::parseRule(text)) (void)dicomcore::Validate(*rule);
      (void)dicomcore::parseJobRequest(text);
      break;
  }
  return 0;
}
