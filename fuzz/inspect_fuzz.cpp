// Tag inspection's parsing path (raw walk, preflight, DCMTK parse, row building) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "display.h"
#include "inspect.h"
#include "values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto preview = dicomcore::inspectContent(bytes)) {
    if (preview->Rows.empty()) __builtin_trap();  // at least the Transfer Syntax UID row
    for (const auto& row : preview->Rows) {
      if (row.Tag.size() != 8 || row.Depth < 0 || row.Depth > 64) __builtin_trap();
      if (!dicomcore::validUTF8(row.Value)) __builtin_trap();
    }
  }
  return 0;
}
