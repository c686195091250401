// First-frame preview: the size limits every image path shares, the extraction of stored values
// from their 8- or 16-bit words, the decimal display attributes and the monochrome renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dicomcore/dicomcore.h"
#include "dictionary.h"

namespace dicomcore {

struct document;

// Every preview, uncompressed or decoded, is bounded by these.
constexpr std::uint32_t maxPreviewSide = 8192;
constexpr std::uint64_t maxPreviewPixels = 16777216;

constexpr bool previewSizeAllowed(std::uint32_t rows, std::uint32_t columns) {
  return rows >= 1 && rows <= maxPreviewSide && columns >= 1 && columns <= maxPreviewSide &&
         std::uint64_t{rows} * columns <= maxPreviewPixels;
}

// Bits Allocated 8 or 16, 1 ≤ Bits Stored ≤ Bits Allocated, Bits Stored − 1 ≤ High Bit < Bits Allocated.
constexpr bool previewBitsSupported(std::uint32_t allocated, std::uint32_t stored, std::uint32_t highBit) {
  return (allocated == 8 || allocated == 16) && stored >= 1 && stored <= allocated && stored - 1 <= highBit &&
         highBit < allocated;
}

// Where the stored bits of a sample sit in its word; made only for a supported bit layout.
struct storedLayout {
  unsigned bytes = 1;      // 1 or 2 (little-endian)
  unsigned shift = 0;      // High Bit − Bits Stored + 1
  std::uint32_t mask = 0;  // 2^Bits Stored − 1
  unsigned bitsStored = 1;
  bool isSigned = false;  // two's complement of Bits Stored bits

  static storedLayout of(std::uint32_t allocated, std::uint32_t stored, std::uint32_t highBit, bool isSigned);

  // The word of sample `index` (counted in samples, not bytes).
  std::uint32_t word(const unsigned char* data, std::size_t index) const {
    if (bytes == 1) return data[index];
    return std::uint32_t{data[2 * index]} | (std::uint32_t{data[2 * index + 1]} << 8);
  }
  // The stored bits of a word, unsigned.
  std::uint32_t bits(std::uint32_t w) const { return (w >> shift) & mask; }
  // The stored value of those bits, sign-extended when signed.
  std::int32_t value(std::uint32_t storedBits) const {
    const auto v = static_cast<std::int32_t>(storedBits);
    if (isSigned && ((storedBits >> (bitsStored - 1)) & 1u)) return v - (std::int32_t{1} << bitsStored);
    return v;
  }
  std::int32_t at(const unsigned char* data, std::size_t index) const { return value(bits(word(data, index))); }
};

// Reads the tags in order with `unsignedShort`; the first missing or not 2 bytes long fails with
// "缺少有效的图像结构标签".
Result<void> readImageStructure(const document& doc, std::span<const tagNumber> tags, std::span<std::uint16_t> out);

// The first backslash-separated value of a decimal text, trimmed; empty text gives the fallback.
// Unparsable, overflowing, infinite or not-a-number text fails with "图像显示参数无效".
Result<double> firstDecimal(std::string_view text, double fallback);

enum class voiFunction { linear, linearExact, sigmoid };

// The VOI LUT function of a modality value x for centre c and width w, 0 to 255.
int windowValue(voiFunction function, double x, double c, double w);

// The first frame of a MONOCHROME1/2 document as a grey raster.
Result<PreviewRaster> renderMonochrome(const document& doc);

}  // namespace dicomcore
