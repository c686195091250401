// Tag notation and dictionary lookups on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Any text that parseTag accepts must name a dictionary entry with a non-empty keyword, a
  // two-letter VR and an eight-character tag text. tagVM, textVR and longVR only need to return.
  if (const auto tag = dicomcore::parseTag(text)) {
    const auto info = dicomcore::tagInfo(*tag);
    if (info.keyword.empty() || info.vr.size() != 2) __builtin_trap();
    if (dicomcore::tagText(*tag).size() != 8) __builtin_trap();
    (void)dicomcore::tagVM(*tag);
  }
  (void)dicomcore::textVR(text);
  (void)dicomcore::longVR(text);
  return 0;
}
