#include "compressed.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>

#include "bytes.h"
#include "compressed_jpeg2000.h"
#include "document.h"
#include "failure.h"
#include "tags.h"

namespace dicomcore {

namespace {

constexpr tagNumber metadataTags[] = {rowsTag,
                                      columnsTag,
                                      samplesTag,
                                      photometricTag,
                                      planarTag,
                                      framesTag,
                                      bitsAllocatedTag,
                                      bitsStoredTag,
                                      highBitTag,
                                      pixelRepresentationTag,
                                      extendedOffsetTableTag,
                                      extendedOffsetLengthsTag};

constexpr std::string_view rleSyntax = "1.2.840.10008.1.2.5";
constexpr std::string_view jpegBaselineSyntax = "1.2.840.10008.1.2.4.50";
constexpr std::string_view jpegExtendedSyntax = "1.2.840.10008.1.2.4.51";
constexpr std::string_view jpegLosslessSyntax = "1.2.840.10008.1.2.4.57";
constexpr std::string_view jpegLosslessSV1Syntax = "1.2.840.10008.1.2.4.70";
constexpr std::string_view jpegLSLosslessSyntax = "1.2.840.10008.1.2.4.80";
constexpr std::string_view jpegLSNearLosslessSyntax = "1.2.840.10008.1.2.4.81";

std::optional<std::uint16_t> le16Value(std::string_view v) {
  if (v.size() != 2) return std::nullopt;
  return read16(v, 0);
}

}  // namespace

// ---- Native layout of one decoded frame ----

Result<nativeLayout> layoutOf(const previewMetadataSet& md, std::uint32_t maxBytesPerSample) {
  nativeLayout l;
  const auto rows = md.unsignedShort(rowsTag);
  const auto columns = md.unsignedShort(columnsTag);
  const auto allocated = md.unsignedShort(bitsAllocatedTag);
  if (!rows || !columns || !allocated || *rows == 0 || *columns == 0) return fail(compressedDecodeMismatch);
  l.rows = *rows;
  l.columns = *columns;
  l.bitsAllocated = *allocated;
  l.samples = md.unsignedShort(samplesTag).value_or(1);
  l.planar = md.unsignedShort(planarTag).value_or(0);
  l.isSigned = md.unsignedShort(pixelRepresentationTag).value_or(0) == 1;
  l.photometric = md.text(photometricTag);
  if (l.bitsAllocated == 0 || l.bitsAllocated % 8 != 0 || l.bytesPerSample() > maxBytesPerSample) {
    return fail(compressedDecodeMismatch);
  }
  if (l.samples != 1 && l.samples != 3) return fail(compressedDecodeMismatch);
  if (l.planar > 1) return fail(compressedDecodeMismatch);
  return l;
}

std::string toNative(std::string decoded, std::uint32_t width, bool interleaved, const nativeLayout& l) {
  const std::uint64_t pixels = l.pixels();
  const std::uint32_t out = l.bytesPerSample();
  const bool wantPlanar = l.samples > 1 && l.planar == 1;
  const bool samePlacement = l.samples == 1 || interleaved != wantPlanar;
  if (samePlacement && width == out && (width == 1 || std::endian::native == std::endian::little)) return decoded;
  const auto* samples = reinterpret_cast<const std::uint8_t*>(decoded.data());
  std::string native(static_cast<std::size_t>(l.frameBytes()), '\0');
  auto* dst = reinterpret_cast<std::uint8_t*>(native.data());
  for (std::uint64_t p = 0; p < pixels; ++p) {
    for (std::uint32_t s = 0; s < l.samples; ++s) {
      const std::uint64_t from = interleaved ? p * l.samples + s : s * pixels + p;
      const std::uint64_t to = wantPlanar ? s * pixels + p : p * l.samples + s;
      std::uint32_t v = 0;
      if (width == 1) {
        v = samples[from];
      } else {
        std::uint16_t w = 0;
        std::memcpy(&w, samples + 2 * from, 2);  // the decoders write host-order words
        v = w;
      }
      for (std::uint32_t b = 0; b < out; ++b) dst[to * out + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
  }
  return native;
}

decodedImage singleFrame(const nativeLayout& l, std::string frame) {
  decodedImage image;
  image.rows = l.rows;
  image.columns = l.columns;
  image.frames.push_back(std::move(frame));
  return image;
}

// ---- Metadata ----

const metadataElement* previewMetadataSet::find(tagNumber tag) const {
  for (const auto& e : elements) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

void previewMetadataSet::put(tagNumber tag, std::string vr, std::string value) {
  for (auto& e : elements) {
    if (e.tag == tag) {
      e.vr = std::move(vr);
      e.value = std::move(value);
      return;
    }
  }
  elements.push_back({tag, std::move(vr), std::move(value)});
}

void previewMetadataSet::remove(tagNumber tag) {
  std::erase_if(elements, [tag](const metadataElement& e) { return e.tag == tag; });
}

std::optional<std::uint16_t> previewMetadataSet::unsignedShort(tagNumber tag) const {
  const auto* e = find(tag);
  return e ? le16Value(e->value) : std::nullopt;
}

std::string previewMetadataSet::text(tagNumber tag) const {
  const auto* e = find(tag);
  return e ? std::string(trimTrailingBlanksAndNuls(e->value)) : std::string();
}

previewMetadataSet previewMetadata(const document& doc) {
  previewMetadataSet md;
  for (const tagNumber tag : metadataTags) {
    if (const element* e = doc.find(tag))
      md.elements.push_back({tag, std::string(tagInfo(tag).vr), std::string(e->value)});
  }
  return md;
}

std::optional<std::uint64_t> previewFrameCount(std::string_view text) {
  if (text.empty()) return 1;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || text.front() == '+' || n < 1 || n > maxPreviewFrames) {
    return std::nullopt;
  }
  return n;
}

// ---- Codec registry ----

Result<codecRegistry> codecRegistry::builtIn() {
  codecRegistry registry;
  registry.codecs_.emplace(std::string(rleSyntax), decodeRLEFrame);
  for (const auto uid : {jpegBaselineSyntax, jpegExtendedSyntax, jpegLosslessSyntax, jpegLosslessSV1Syntax}) {
    registry.codecs_.emplace(std::string(uid), decodeJPEGFrame);
  }
  for (const auto uid : {jpegLSLosslessSyntax, jpegLSNearLosslessSyntax}) {
    registry.codecs_.emplace(std::string(uid), decodeJPEGLSFrame);
  }
  return registry;
}

const codecDecoder* codecRegistry::lookup(std::string_view syntax) const {
  const auto it = codecs_.find(syntax);
  return it == codecs_.end() ? nullptr : &it->second;
}

// ---- The preview ----

element withValue(const element& e, std::shared_ptr<const std::string> value) {
  // The new value keeps whatever kept the old bytes alive, so `raw` stays valid.
  struct holder {
    std::shared_ptr<const std::string> previous;
    std::shared_ptr<const std::string> bytes;
  };
  auto h = std::make_shared<const holder>(holder{e.owned, std::move(value)});
  element out = e;
  out.owned = std::shared_ptr<const std::string>(h, h->bytes.get());
  out.value = *out.owned;
  return out;
}

namespace {

Result<document> decodeUnguarded(const document& doc) {
  const auto rows = doc.unsignedShort(rowsTag);
  if (!rows) return std::unexpected(rows.error());
  const auto columns = doc.unsignedShort(columnsTag);
  if (!columns) return std::unexpected(columns.error());
  const std::uint64_t pixels = std::uint64_t{*rows} * *columns;
  if (*rows < 1 || *rows > 8192 || *columns < 1 || *columns > 8192 || pixels > 16777216) {
    return fail("图像尺寸超出快速预览范围；仍可查看和修改 Tag");
  }

  const auto registry = codecRegistry::builtIn();
  if (!registry) return fail("图像解码器初始化失败");
  const codecDecoder* codec = registry->lookup(doc.syntax);
  if (!codec) {
    if (doc.syntax == "1.2.840.10008.1.2.4.90" || doc.syntax == "1.2.840.10008.1.2.4.91") {
      return decodedJPEG2000PreviewDocument(doc, decodeJPEG2000Frame);
    }
    return fail("此压缩格式暂不支持图像预览；仍可查看和修改 Tag，导出保留原像素");
  }

  const auto fragments = pixelFragments(doc.rawValue(pixelDataTag).value_or(std::string_view()));
  if (!fragments) return std::unexpected(fragments.error());
  const auto frames = previewFrameCount(doc.value(framesTag));
  if (!frames) return fail("DICOM 帧数无效或超出快速预览范围");

  previewMetadataSet md = previewMetadata(doc);
  frameBytes first;
  if (doc.syntax == rleSyntax) {
    if (fragments->fragments.size() != *frames) return fail("RLE 帧数与像素片段不一致");
    first.single = fragments->fragments.front();
  } else {
    const auto family = doc.syntax == jpegLSLosslessSyntax || doc.syntax == jpegLSNearLosslessSyntax
                            ? bitstreamFamily::jpegLS
                            : bitstreamFamily::jpeg;
    plannerLimits limits;
    limits.maxFrameBytes = maxCompressedFrameBytes;
    const auto plan = planFrames(fragments->offsetTable, fragments->fragments, md, *frames, family, limits);
    if (!plan) return fail("无法确定压缩图像帧边界或偏移表无效；仍可查看 Tag");
    auto frame = plan->frame(0);
    if (!frame) return fail("无法读取压缩图像首帧");
    first = std::move(*frame);
  }
  if (first.view().size() > maxCompressedFrameBytes) return fail("压缩图像首帧超过快速预览范围");
  md.put(framesTag, "IS", "1");
  md.remove(extendedOffsetTableTag);
  md.remove(extendedOffsetLengthsTag);

  auto decoded = (*codec)(codecInput{first.view(), true, &md});
  if (!decoded || decoded->frames.size() != 1 || decoded->rows != *rows || decoded->columns != *columns) {
    return fail(compressedDecodeMismatch);
  }

  const std::string photometric = doc.value(photometricTag);
  const bool toRGB = (doc.syntax == jpegBaselineSyntax || doc.syntax == jpegExtendedSyntax) &&
                     (photometric == "YBR_FULL" || photometric == "YBR_FULL_422");
  document copy = doc;
  const auto frame = std::make_shared<const std::string>(std::move(decoded->frames.front()));
  for (auto& e : copy.elements) {
    if (e.tag == pixelDataTag) {
      e = withValue(e, frame);
    } else if (e.tag == photometricTag && toRGB) {
      e = withValue(e, std::make_shared<const std::string>("RGB"));
    }
  }
  return copy;
}

}  // namespace

Result<document> decodedPreviewDocument(const document& doc) {
  try {
    return decodeUnguarded(doc);
  } catch (...) {
    return fail(compressedInternalFailure);
  }
}
}  // namespace dicomcore
