// The document reader, preflight and writer on arbitrary bytes: no crash, no hang, and a file whose
// elements are already in order without group lengths to correct comes back byte for byte. An
// encapsulated file's first frame goes through every codec, and the document stays as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "compressed.h"
#include "document.h"
#include "preflight.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
  if (size > 132) (void)dicomcore::inspectRawElements(std::string_view(*bytes).substr(132), false, true, 0);
  auto doc = dicomcore::parseDocument(bytes);
  if (!doc) {
    if (doc.error().message.empty()) __builtin_trap();
    return 0;
  }
  bool untouched = std::is_sorted(doc->elements.begin(), doc->elements.end(),
                                  [](const auto& a, const auto& b) { return a.tag < b.tag; });
  for (const auto& el : doc->elements) {
    if (dicomcore::tagGroup(el.tag) >= 3 && dicomcore::tagElement(el.tag) == 0) untouched = false;
    // The writer puts the file meta group first: a command-group element read before it moves.
    if (dicomcore::tagGroup(el.tag) < 2) untouched = false;
  }
  if (dicomcore::encapsulatedSyntax(doc->syntax)) {
    const std::string pixels(doc->rawValue(0x7FE00010).value_or(""));
    const auto decoded = dicomcore::decodedPreviewDocument(*doc);
    if (!decoded && decoded.error().message.empty()) __builtin_trap();
    if (doc->rawValue(0x7FE00010).value_or("") != pixels) __builtin_trap();
  }
  const auto first = doc->bytes();
  const auto second = doc->bytes();
  if (!first || !second || *first != *second) __builtin_trap();
  if (untouched && *first != *bytes) __builtin_trap();
  return 0;
}
