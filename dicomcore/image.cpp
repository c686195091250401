#include "image.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "color.h"
#include "compressed.h"
#include "document.h"
#include "failure.h"
#include "selvane_base/text_trim.h"
#include "tags.h"

// Built with -ffp-contract=off: every product-plus-sum that must fuse says so with std::fma, and
// no other one may.

namespace dicomcore {
namespace {

// Modality LUT, VOI LUT, Presentation LUT, Shared and Per-frame Functional Groups.
constexpr tagNumber refusedSequences[] = {0x00283000, 0x00283010, 0x20500010, 0x52009229, 0x52009230};

// Everything the render pass needs to turn one stored value into its grey byte.
struct greyMapping {
  double slope = 1, intercept = 0, centre = 0, width = 1;
  voiFunction function = voiFunction::linear;
  bool invert = false;
  bool padding = false;
  std::int32_t lower = 0, upper = 0;

  static constexpr int overflow = -1;

  bool isPadding(std::int32_t s) const { return padding && lower <= s && s <= upper; }

  // 0 to 255, or `overflow` when the rescaled value is not finite.
  int grey(std::int32_t s) const {
    if (isPadding(s)) return 0;
    const double m = std::fma(slope, static_cast<double>(s), intercept);
    if (!std::isfinite(m)) return overflow;
    const int y = windowValue(function, m, centre, width);
    return invert ? 255 - y : y;
  }
};

// Calls fn(stored bits) for the first n samples, with the word size fixed outside the loop.
template <class F>
void forEachStoredBits(const storedLayout& layout, const unsigned char* data, std::size_t n, F&& fn) {
  const unsigned shift = layout.shift;
  const std::uint32_t mask = layout.mask;
  if (layout.bytes == 1) {
    for (std::size_t j = 0; j < n; ++j) fn(j, (std::uint32_t{data[j]} >> shift) & mask);
  } else {
    for (std::size_t j = 0; j < n; ++j) {
      const std::uint32_t w = std::uint32_t{data[2 * j]} | (std::uint32_t{data[2 * j + 1]} << 8);
      fn(j, (w >> shift) & mask);
    }
  }
}

double roundedByte(double v) {
  // Written so that a NaN falls to 0 rather than reaching an integer conversion.
  return std::round(v > 0 ? (v < 255 ? v : 255) : 0);
}

}  // namespace

storedLayout storedLayout::of(std::uint32_t allocated, std::uint32_t stored, std::uint32_t highBit, bool isSigned) {
  storedLayout layout;
  layout.bytes = allocated / 8;
  layout.shift = highBit - stored + 1;
  layout.mask = static_cast<std::uint32_t>((std::uint64_t{1} << stored) - 1);
  layout.bitsStored = stored;
  layout.isSigned = isSigned;
  return layout;
}

Result<void> readImageStructure(const document& doc, std::span<const tagNumber> tags, std::span<std::uint16_t> out) {
  for (std::size_t i = 0; i < tags.size() && i < out.size(); ++i) {
    const auto v = doc.unsignedShort(tags[i]);
    if (!v) return fail("缺少有效的图像结构标签");
    out[i] = *v;
  }
  return {};
}

Result<double> firstDecimal(std::string_view text, double fallback) {
  if (text.empty()) return fallback;
  std::string_view piece = selvane::base::trimAsciiWhitespace(text.substr(0, text.find('\\')));
  // from_chars takes no leading '+', which decimal strings may carry.
  if (piece.size() > 1 && piece.front() == '+' && piece[1] != '-' && piece[1] != '+') piece.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size() || !std::isfinite(v)) {
    return fail("图像显示参数无效");
  }
  return v;
}

int windowValue(voiFunction function, double x, double c, double w) {
  switch (function) {
    case voiFunction::sigmoid: return static_cast<int>(roundedByte(255.0 / (1.0 + std::exp((-4.0 * (x - c)) / w))));
    case voiFunction::linearExact: return static_cast<int>(roundedByte(((x - c) / w + 0.5) * 255.0));
    case voiFunction::linear: break;
  }
  const double c1 = c - 0.5;
  const double w1 = w - 1.0;
  if (x <= std::fma(-w1, 0.5, c1)) return 0;
  if (x > std::fma(w1, 0.5, c1)) return 255;
  return static_cast<int>(roundedByte(((x - c1) / w1 + 0.5) * 255.0));
}

namespace {

// Rescale Slope and Intercept.
Result<void> readRescale(const document& doc, greyMapping& map) {
  const auto slope = firstDecimal(doc.value(rescaleSlopeTag), 1);
  if (!slope || *slope == 0) return fail("Rescale Slope 无效");
  map.slope = *slope;
  const auto intercept = firstDecimal(doc.value(rescaleInterceptTag), 0);
  if (!intercept) return std::unexpected(intercept.error());
  map.intercept = *intercept;
  return {};
}

// Pixel Padding Value, alone or with its range limit, in the stored values' own sign.
Result<void> readPadding(const document& doc, bool isSigned, greyMapping& map) {
  const auto paddingValue = doc.rawValue(paddingValueTag);
  const auto paddingLimit = doc.rawValue(paddingLimitTag);
  if (!paddingValue) {
    if (paddingLimit) return fail("像素填充值范围缺少起始值");
    return {};
  }
  if (paddingValue->size() != 2 || (paddingLimit && paddingLimit->size() != 2)) return fail("像素填充值无效");
  const auto word = [isSigned](std::string_view b) -> std::int32_t {
    const std::uint16_t w = read16(b, 0);
    return isSigned ? std::int32_t{static_cast<std::int16_t>(w)} : std::int32_t{w};
  };
  const std::int32_t a = word(*paddingValue);
  const std::int32_t b = paddingLimit ? word(*paddingLimit) : a;
  map.padding = true;
  map.lower = std::min(a, b);
  map.upper = std::max(a, b);
  return {};
}

// The window and its VOI function as the file gives them; answers whether it gives a window.
Result<bool> readWindow(const document& doc, greyMapping& map) {
  const std::string centreText = doc.value(windowCenterTag);
  const std::string widthText = doc.value(windowWidthTag);
  if (centreText.empty() != widthText.empty()) return fail("窗宽与窗位必须成对存在");
  const auto centre = firstDecimal(centreText, 0);
  if (!centre) return std::unexpected(centre.error());
  const auto width = firstDecimal(widthText, 1);
  if (!width) return std::unexpected(width.error());
  map.centre = *centre;
  map.width = *width;

  const std::string functionName = doc.value(voiFunctionTag);
  if (functionName.empty() || functionName == "LINEAR") {
    map.function = voiFunction::linear;
  } else if (functionName == "LINEAR_EXACT") {
    map.function = voiFunction::linearExact;
  } else if (functionName == "SIGMOID") {
    map.function = voiFunction::sigmoid;
  } else {
    return fail("暂不支持此 VOI LUT 显示函数");
  }
  if (map.width <= 0 || (map.function == voiFunction::linear && map.width < 1)) return fail("窗宽无效");
  return !centreText.empty();
}

// Without a window in the file: a linear window over the range of the stored values, padding left out.
Result<void> autoWindow(const storedLayout& layout, const unsigned char* data, std::size_t n, greyMapping& map) {
  // The rescale is monotonic (a correctly rounded fma of a monotonic function), so the extreme
  // modality values are those of the extreme stored values.
  std::int32_t lo = std::numeric_limits<std::int32_t>::max();
  std::int32_t hi = std::numeric_limits<std::int32_t>::min();
  forEachStoredBits(layout, data, n, [&](std::size_t, std::uint32_t bits) {
    const std::int32_t s = layout.value(bits);
    if (map.isPadding(s)) return;
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  });
  double minM = 0, maxM = 0;
  if (lo <= hi) {
    const double a = std::fma(map.slope, static_cast<double>(lo), map.intercept);
    const double b = std::fma(map.slope, static_cast<double>(hi), map.intercept);
    if (!std::isfinite(a) || !std::isfinite(b)) return fail("像素显示变换超出有效范围");
    minM = std::min(a, b);
    maxM = std::max(a, b);
  }
  const double w = (maxM - minM) + 1;
  const double c = std::fma(w, 0.5, minM);
  if (!std::isfinite(w) || !std::isfinite(c)) return fail("自动窗宽窗位超出有效范围");
  map.width = w;
  map.centre = c;
  map.function = voiFunction::linear;
  return {};
}

// MONOCHROME1 inverts, unless a Presentation LUT Shape says otherwise.
Result<void> readPresentation(const document& doc, const std::string& photometric, greyMapping& map) {
  map.invert = photometric == "MONOCHROME1";
  const std::string shape = doc.value(presentationShapeTag);
  if (shape.empty()) return {};
  if (shape == "INVERSE") {
    map.invert = true;
  } else if (shape == "IDENTITY") {
    map.invert = false;
  } else {
    return fail("暂不支持此 Presentation LUT 显示方式");
  }
  return {};
}

// One grey byte per pixel; false when a rescaled value is not finite.
bool drawGrey(const storedLayout& layout, const unsigned char* data, std::size_t n, const greyMapping& map,
              std::uint8_t* out) {
  bool overflow = false;
  const std::size_t distinct = std::size_t{layout.mask} + 1;
  if (n >= distinct) {
    // More pixels than stored values: map each possible value once (at most 65,536), then look up.
    std::vector<std::int16_t> table(distinct);
    for (std::size_t bits = 0; bits < distinct; ++bits) {
      table[bits] = static_cast<std::int16_t>(map.grey(layout.value(static_cast<std::uint32_t>(bits))));
    }
    const std::int16_t* lut = table.data();
    forEachStoredBits(layout, data, n, [&](std::size_t j, std::uint32_t bits) {
      const std::int16_t y = lut[bits];
      overflow |= y < 0;
      out[j] = static_cast<std::uint8_t>(y);
    });
  } else {
    forEachStoredBits(layout, data, n, [&](std::size_t j, std::uint32_t bits) {
      const int y = map.grey(layout.value(bits));
      overflow |= y < 0;
      out[j] = static_cast<std::uint8_t>(y);
    });
  }
  return !overflow;
}

}  // namespace

Result<PreviewRaster> renderMonochrome(const document& doc) {
  const std::string photometric = doc.value(photometricTag);
  if (photometric != "MONOCHROME1" && photometric != "MONOCHROME2") {
    return fail("快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签");
  }
  for (const tagNumber t : refusedSequences) {
    if (doc.find(t)) return fail("此图像含 LUT 或增强功能组，暂不支持图像预览；仍可查看标签");
  }

  constexpr std::array<tagNumber, 7> structureTags = {
      rowsTag, columnsTag, samplesTag, bitsAllocatedTag, bitsStoredTag, highBitTag, pixelRepresentationTag};
  std::array<std::uint16_t, 7> v{};
  if (auto ok = readImageStructure(doc, structureTags, v); !ok) return std::unexpected(ok.error());
  const auto [rows, columns, samples, allocated, stored, highBit, representation] = v;

  if (samples != 1 || !previewBitsSupported(allocated, stored, highBit) || representation > 1) {
    return fail("快速预览暂不支持此像素编码");
  }
  if (!previewSizeAllowed(rows, columns)) return fail("图像尺寸超出快速预览范围");
  const std::size_t n = std::size_t{rows} * columns;
  const std::string_view pixels = doc.rawValue(pixelDataTag).value_or(std::string_view());
  if (pixels.size() < n * (allocated / 8u)) return fail("像素数据不完整");

  const bool isSigned = representation == 1;
  greyMapping map;
  if (auto ok = readRescale(doc, map); !ok) return std::unexpected(ok.error());
  if (auto ok = readPadding(doc, isSigned, map); !ok) return std::unexpected(ok.error());
  const auto windowed = readWindow(doc, map);
  if (!windowed) return std::unexpected(windowed.error());

  const storedLayout layout = storedLayout::of(allocated, stored, highBit, isSigned);
  const auto* data = reinterpret_cast<const unsigned char*>(pixels.data());
  if (!*windowed) {
    if (auto ok = autoWindow(layout, data, n, map); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = readPresentation(doc, photometric, map); !ok) return std::unexpected(ok.error());

  PreviewRaster raster;
  raster.Width = columns;
  raster.Height = rows;
  raster.Channels = 1;
  raster.Pixels.assign(n, 0);
  if (!drawGrey(layout, data, n, map, raster.Pixels.data())) return fail("像素显示变换超出有效范围");
  return raster;
}

Result<PreviewRaster> PreviewImageFile(const std::string& path) {
  try {
    const readResult read = readDocument(path);
    if (!read.doc) return std::unexpected(read.doc.error());
    // A compressed first frame is decoded into a copy that the renderers treat as uncompressed.
    std::optional<document> decoded;
    if (encapsulatedSyntax(read.doc->syntax)) {
      auto copy = decodedPreviewDocument(*read.doc);
      if (!copy) return std::unexpected(copy.error());
      decoded = std::move(*copy);
    }
    const document& doc = decoded ? *decoded : *read.doc;
    const std::string photometric = doc.value(photometricTag);
    if (photometric == "RGB" || photometric == "YBR_FULL") return renderColor(doc);
    return renderMonochrome(doc);
  } catch (const std::bad_alloc&) {
    return fail("内存不足，无法生成图像预览");
  }
}

}  // namespace dicomcore
