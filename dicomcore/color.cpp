#include "color.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "document.h"
#include "failure.h"
#include "image.h"
#include "tags.h"

// Built with -ffp-contract=off, like the monochrome renderer.

namespace dicomcore {
namespace {

std::uint8_t clampedByte(double v) { return static_cast<std::uint8_t>(std::round(v > 0 ? (v < 255 ? v : 255) : 0)); }

// The full-range YCbCr conversion of JFIF (ITU-T T.871), with the chroma terms tabled per value.
struct ybrTables {
  std::array<double, 256> crToR{}, cbToG{}, crToG{}, cbToB{};
  ybrTables() {
    for (int i = 0; i < 256; ++i) {
      const double d = i - 128;
      crToR[static_cast<std::size_t>(i)] = 1.402 * d;
      cbToG[static_cast<std::size_t>(i)] = 0.344136 * d;
      crToG[static_cast<std::size_t>(i)] = 0.714136 * d;
      cbToB[static_cast<std::size_t>(i)] = 1.772 * d;
    }
  }
};

}  // namespace

Result<PreviewRaster> renderColor(const document& doc) {
  constexpr std::array<tagNumber, 8> structureTags = {
      rowsTag, columnsTag, samplesTag, bitsAllocatedTag, bitsStoredTag, highBitTag, pixelRepresentationTag, planarTag};
  std::array<std::uint16_t, 8> v{};
  if (auto ok = readImageStructure(doc, structureTags, v); !ok) return std::unexpected(ok.error());
  const auto [rows, columns, samples, allocated, stored, highBit, representation, planar] = v;

  if (!previewSizeAllowed(rows, columns)) return fail("图像尺寸超出快速预览范围");
  if (samples != 3 || !previewBitsSupported(allocated, stored, highBit) || representation != 0 || planar > 1) {
    return fail("快速预览暂不支持此彩色像素编码；仍可查看 Tag");
  }
  const std::size_t n = std::size_t{rows} * columns;
  const std::string_view pixels = doc.rawValue(pixelDataTag).value_or(std::string_view());
  if (pixels.size() < n * (allocated / 8u) * 3) return fail("彩色像素数据不完整");

  const storedLayout layout = storedLayout::of(allocated, stored, highBit, false);
  // (v × 255 + ⌊mask / 2⌋) ÷ mask for every stored value: at most 65,536 entries.
  const std::uint32_t mask = layout.mask;
  std::vector<std::uint8_t> scale(std::size_t{mask} + 1);
  for (std::uint32_t s = 0; s <= mask; ++s) scale[s] = static_cast<std::uint8_t>((s * 255u + mask / 2) / mask);

  const auto* data = reinterpret_cast<const unsigned char*>(pixels.data());
  const bool ycbcr = doc.value(photometricTag) == "YBR_FULL";
  const std::size_t step = planar == 0 ? 3 : 1;
  const std::size_t plane = planar == 0 ? 1 : n;
  static const ybrTables tables;

  PreviewRaster raster;
  raster.Width = columns;
  raster.Height = rows;
  raster.Channels = 4;
  raster.Pixels.assign(n * 4, 0);
  std::uint8_t* out = raster.Pixels.data();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t p = k * step;
    const std::uint8_t a = scale[layout.bits(layout.word(data, p))];
    const std::uint8_t b = scale[layout.bits(layout.word(data, p + plane))];
    const std::uint8_t c = scale[layout.bits(layout.word(data, p + 2 * plane))];
    std::uint8_t* px = out + 4 * k;
    if (ycbcr) {
      const double y = a;
      px[0] = clampedByte(y + tables.crToR[c]);
      px[1] = clampedByte(y - tables.cbToG[b] - tables.crToG[c]);
      px[2] = clampedByte(y + tables.cbToB[b]);
    } else {
      px[0] = a;
      px[1] = b;
      px[2] = c;
    }
    px[3] = 255;
  }
  return raster;
}

}  // namespace dicomcore
