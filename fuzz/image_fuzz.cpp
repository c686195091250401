// The monochrome and colour renderers on arbitrary image attributes and pixel bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "color.h"
#include "document.h"
#include "image.h"
#include "image_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto attrs = imagefuzz::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  const dicomcore::document doc = dicomtest::makeDocument(attrs);
  // Both renderers run on the same document. A failure must carry a message; a success must have
  // nonzero size and exactly Width x Height x Channels bytes, e.g. 2 x 3 x 4 = 24.
  for (const auto& raster : {dicomcore::renderMonochrome(doc), dicomcore::renderColor(doc)}) {
    if (!raster) {
      if (raster.error().message.empty()) __builtin_trap();
      continue;
    }
    const std::size_t expected =
        std::size_t(raster->Width) * std::size_t(raster->Height) * std::size_t(raster->Channels);
    if (raster->Width < 1 || raster->Height < 1 || raster->Pixels.size() != expected) __builtin_trap();
    // Four-channel output must have every alpha byte set to 255, at indices 3, 7, 11 and so on.
    if (raster->Channels == 4) {
      for (std::size_t i = 3; i < expected; i += 4)
        if (raster->Pixels[i] != 255) __builtin_trap();
    }
  }
  return 0;
}
