#include "compressed.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>

#include <charls/charls.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg12.h>
#include <dcmtk/dcmjpeg/djdijg16.h>
#include <dcmtk/dcmjpeg/djdijg8.h>

#include "compressed_jpeg2000.h"
#include "dcmtk_setup.h"
#include "document.h"
#include "preflight.h"

namespace dicomcore {

namespace {

constexpr tag_t rowsTag = 0x00280010;
constexpr tag_t columnsTag = 0x00280011;
constexpr tag_t samplesTag = 0x00280002;
constexpr tag_t photometricTag = 0x00280004;
constexpr tag_t planarTag = 0x00280006;
constexpr tag_t framesTag = 0x00280008;
constexpr tag_t bitsAllocatedTag = 0x00280100;
constexpr tag_t bitsStoredTag = 0x00280101;
constexpr tag_t highBitTag = 0x00280102;
constexpr tag_t pixelRepresentationTag = 0x00280103;
constexpr tag_t extendedOffsetTableTag = 0x7FE00001;
constexpr tag_t extendedOffsetLengthsTag = 0x7FE00002;
constexpr tag_t pixelDataTag = 0x7FE00010;

constexpr tag_t metadataTags[] = {rowsTag,         columnsTag,   samplesTag,          photometricTag,
                                  planarTag,       framesTag,    bitsAllocatedTag,    bitsStoredTag,
                                  highBitTag,      pixelRepresentationTag, extendedOffsetTableTag,
                                  extendedOffsetLengthsTag};

constexpr std::string_view rleSyntax = "1.2.840.10008.1.2.5";
constexpr std::string_view jpegBaselineSyntax = "1.2.840.10008.1.2.4.50";
constexpr std::string_view jpegExtendedSyntax = "1.2.840.10008.1.2.4.51";
constexpr std::string_view jpegLosslessSyntax = "1.2.840.10008.1.2.4.57";
constexpr std::string_view jpegLosslessSV1Syntax = "1.2.840.10008.1.2.4.70";
constexpr std::string_view jpegLSLosslessSyntax = "1.2.840.10008.1.2.4.80";
constexpr std::string_view jpegLSNearLosslessSyntax = "1.2.840.10008.1.2.4.81";

std::unexpected<Error> fail(const char* message) { return std::unexpected(Error{message}); }

std::uint32_t read32(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint64_t read64(std::string_view b, std::size_t at) {
  return std::uint64_t{read32(b, at)} | (std::uint64_t{read32(b, at + 4)} << 32);
}
std::uint16_t readBE16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}

// ---- Native layout of one decoded frame ----

struct nativeLayout {
  std::uint32_t rows = 0, columns = 0, samples = 1, bitsAllocated = 0, planar = 0;
  bool isSigned = false;
  std::string photometric;

  std::uint32_t bytesPerSample() const { return bitsAllocated / 8; }
  std::uint64_t pixels() const { return std::uint64_t{rows} * columns; }
  std::uint64_t frameBytes() const { return pixels() * samples * bytesPerSample(); }
};

// The attributes the codecs rely on; anything they cannot describe is a mismatch.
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

// Turns a pixel-interleaved decoder output of `width` bytes per sample into the layout the file
// declares: words widened to Bits Allocated, little-endian, colour by plane when asked.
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

decodedImage single(const nativeLayout& l, std::string frame) {
  decodedImage image;
  image.rows = l.rows;
  image.columns = l.columns;
  image.frames.push_back(std::move(frame));
  return image;
}

// ---- RLE Lossless ----

// One PackBits segment into every `stride`-th byte of `out`, `count` bytes in all. Trailing bytes
// after a full plane are padding; a segment that ends early is an error.
bool unpackBits(std::string_view segment, std::uint8_t* out, std::uint64_t count, std::uint64_t stride) {
  std::uint64_t written = 0;
  std::size_t pos = 0;
  while (written < count) {
    if (pos >= segment.size()) return false;
    const auto control = static_cast<signed char>(segment[pos++]);
    if (control >= 0) {
      const std::size_t n = static_cast<std::size_t>(control) + 1;
      if (segment.size() - pos < n) return false;
      const std::uint64_t take = std::min<std::uint64_t>(n, count - written);
      if (stride == 1) {
        std::memcpy(out + written, segment.data() + pos, static_cast<std::size_t>(take));
      } else {
        for (std::uint64_t i = 0; i < take; ++i) out[(written + i) * stride] = static_cast<std::uint8_t>(segment[pos + i]);
      }
      written += take;
      pos += n;
    } else if (control != -128) {
      if (pos >= segment.size()) return false;
      const auto byte = static_cast<std::uint8_t>(segment[pos++]);
      const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(1 - control), count - written);
      if (stride == 1) {
        std::memset(out + written, byte, static_cast<std::size_t>(take));
      } else {
        for (std::uint64_t i = 0; i < take; ++i) out[(written + i) * stride] = byte;
      }
      written += take;
    }
  }
  return true;
}

// ---- JPEG ----

struct startOfFrame {
  std::uint32_t precision = 0, rows = 0, columns = 0, components = 0;
};

bool isStartOfFrame(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The first SOF segment of a JPEG stream, read before DCMTK sees the stream because its decoders
// do not compare the frame header with the file.
std::optional<startOfFrame> firstStartOfFrame(std::string_view s) {
  if (s.size() < 4 || static_cast<unsigned char>(s[0]) != 0xFF || static_cast<unsigned char>(s[1]) != 0xD8) {
    return std::nullopt;
  }
  std::size_t pos = 2;
  for (;;) {
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) != 0xFF) ++pos;  // tolerate stray bytes
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) == 0xFF) ++pos;  // fill bytes
    if (pos >= s.size()) return std::nullopt;
    const unsigned marker = static_cast<unsigned char>(s[pos++]);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA || marker == 0x00) return std::nullopt;  // EOI or scan before SOF
    if (s.size() - pos < 2) return std::nullopt;
    const std::size_t length = readBE16(s, pos);
    if (length < 2 || s.size() - pos < length) return std::nullopt;
    if (isStartOfFrame(marker)) {
      if (length < 8) return std::nullopt;
      startOfFrame sof;
      sof.precision = static_cast<unsigned char>(s[pos + 2]);
      sof.rows = readBE16(s, pos + 3);
      sof.columns = readBE16(s, pos + 5);
      sof.components = static_cast<unsigned char>(s[pos + 7]);
      return sof;
    }
    pos += length;
  }
}

template <class Decompressor>
Result<std::string> runIJG(std::string_view frame, const nativeLayout& l, std::uint32_t& width) {
  // Lossless colour stays as stored (the file says what it is); lossy YCbCr becomes RGB.
  const DJCodecParameter parameters(ECC_lossyYCbCr, EDC_guessLossyOnly, EUC_never, EPC_default);
  const bool isYBR = l.photometric.starts_with("YBR");
  Decompressor decompressor(parameters, isYBR);
  if (decompressor.init().bad()) return fail(compressedDecodeMismatch);
  width = decompressor.bytesPerSample();
  const std::uint64_t size = l.pixels() * l.samples * width;
  std::string out(static_cast<std::size_t>(size), '\0');
  // The decompressor only reads its input; its interface is not const-correct.
  auto* input = reinterpret_cast<Uint8*>(const_cast<char*>(frame.data()));
  const OFCondition status = decompressor.decode(input, static_cast<Uint32>(frame.size()),
                                                 reinterpret_cast<Uint8*>(out.data()),
                                                 static_cast<Uint32>(size), l.isSigned ? OFTrue : OFFalse);
  if (status.bad() || status == EJ_Suspension) return fail(compressedDecodeMismatch);
  return out;
}

// ---- Metadata ----

std::optional<std::uint16_t> le16Value(std::string_view v) {
  if (v.size() != 2) return std::nullopt;
  return static_cast<std::uint16_t>(static_cast<unsigned char>(v[0]) | (static_cast<unsigned char>(v[1]) << 8));
}

}  // namespace

const metadataElement* previewMetadataSet::find(tag_t tag) const {
  for (const auto& e : elements) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

void previewMetadataSet::put(tag_t tag, std::string vr, std::string value) {
  for (auto& e : elements) {
    if (e.tag == tag) {
      e.vr = std::move(vr);
      e.value = std::move(value);
      return;
    }
  }
  elements.push_back({tag, std::move(vr), std::move(value)});
}

void previewMetadataSet::remove(tag_t tag) {
  std::erase_if(elements, [tag](const metadataElement& e) { return e.tag == tag; });
}

std::optional<std::uint16_t> previewMetadataSet::unsignedShort(tag_t tag) const {
  const auto* e = find(tag);
  return e ? le16Value(e->value) : std::nullopt;
}

std::string previewMetadataSet::text(tag_t tag) const {
  const auto* e = find(tag);
  return e ? std::string(trimTrailing(e->value)) : std::string();
}

previewMetadataSet previewMetadata(const document& doc) {
  previewMetadataSet md;
  for (const tag_t tag : metadataTags) {
    if (const element* e = doc.find(tag)) md.elements.push_back({tag, std::string(tagInfo(tag).vr), std::string(e->value)});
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

Result<pixelFragmentList> pixelFragments(std::string_view value) {
  const auto end = encapsulatedEnd(value, 0);
  if (!end || *end != value.size() || value.size() < 16) return fail("封装 PixelData 无效");
  pixelFragmentList list;
  const std::uint64_t tableLength = read32(value, 4);
  if (tableLength > value.size() - 16) return fail("封装 PixelData 无效");
  list.offsetTable = value.substr(8, static_cast<std::size_t>(tableLength));
  std::uint64_t pos = 8 + tableLength;
  const std::uint64_t closing = value.size() - 8;
  while (pos < closing) {
    if (closing - pos < 8) return fail("封装 PixelData 无效");
    const std::uint64_t length = read32(value, static_cast<std::size_t>(pos + 4));
    if (length > closing - pos - 8) return fail("封装 PixelData 无效");
    list.fragments.push_back(value.substr(static_cast<std::size_t>(pos + 8), static_cast<std::size_t>(length)));
    pos += 8 + length;
  }
  return list;
}

// ---- Frame planner ----

namespace {

bool opensFrame(std::string_view fragment, bitstreamFamily family) {
  // JPEG and JPEG-LS both open a frame with SOI; JPEG-LS follows it with its own markers.
  if (fragment.size() < 3) return false;
  const auto b0 = static_cast<unsigned char>(fragment[0]), b1 = static_cast<unsigned char>(fragment[1]);
  const auto b2 = static_cast<unsigned char>(fragment[2]);
  switch (family) {
    case bitstreamFamily::jpeg:
    case bitstreamFamily::jpegLS:
      return b0 == 0xFF && b1 == 0xD8 && b2 == 0xFF;
  }
  return false;
}

std::unexpected<Error> planError() { return fail("帧边界无效"); }

}  // namespace

Result<offsetTables> readOffsetTables(std::string_view basic, const previewMetadataSet& metadata,
                                      std::uint64_t frames) {
  offsetTables tables;
  if (basic.size() % 4 != 0) return fail("基本偏移表长度无效");
  for (std::size_t at = 0; at < basic.size(); at += 4) tables.basic.push_back(read32(basic, at));
  const auto* table = metadata.find(extendedOffsetTableTag);
  const auto* lengths = metadata.find(extendedOffsetLengthsTag);
  if (!table && !lengths) return tables;
  if (!table || !lengths || table->value.size() % 8 != 0 || table->value.size() / 8 != frames ||
      lengths->value.size() != table->value.size()) {
    return fail("扩展偏移表长度无效");
  }
  for (std::size_t at = 0; at < table->value.size(); at += 8) {
    tables.extended.push_back(read64(table->value, at));
    tables.extendedLengths.push_back(read64(lengths->value, at));
  }
  return tables;
}

Result<framePlan> planFrames(std::string_view offsetTable, const std::vector<std::string_view>& fragments,
                             const previewMetadataSet& metadata, std::uint64_t frames, bitstreamFamily family,
                             const plannerLimits& limits) {
  if (frames < 1 || frames > limits.maxFrames || fragments.empty()) return planError();
  framePlan plan;
  plan.fragments = fragments;
  plan.maxFrameBytes = limits.maxFrameBytes;

  // Where each fragment's item starts, counted from the first fragment item.
  std::vector<std::uint64_t> itemAt(fragments.size() + 1, 0);
  for (std::size_t k = 0; k < fragments.size(); ++k) itemAt[k + 1] = itemAt[k] + 8 + fragments[k].size();
  auto fragmentAt = [&](std::uint64_t offset) -> std::optional<std::size_t> {
    const auto it = std::lower_bound(itemAt.begin(), itemAt.end() - 1, offset);
    if (it == itemAt.end() - 1 || *it != offset) return std::nullopt;
    return static_cast<std::size_t>(it - itemAt.begin());
  };
  auto spanBytes = [&](std::size_t from, std::size_t to) {
    std::uint64_t total = 0;
    for (std::size_t k = from; k < to; ++k) total += fragments[k].size();
    return total;
  };

  const auto tables = readOffsetTables(offsetTable, metadata, frames);
  if (!tables) return std::unexpected(tables.error());
  if (!tables->extended.empty()) {
    for (std::uint64_t i = 0; i < frames; ++i) {
      const auto k = fragmentAt(tables->extended[i]);
      if (!k || (!plan.firstFragment.empty() && *k <= plan.firstFragment.back())) return planError();
      plan.firstFragment.push_back(*k);
    }
  } else if (!tables->basic.empty()) {
    if (tables->basic.size() != frames) return planError();
    for (const std::uint32_t offset : tables->basic) {
      const auto k = fragmentAt(offset);
      if (!k || (plan.firstFragment.empty() ? *k != 0 : *k <= plan.firstFragment.back())) return planError();
      plan.firstFragment.push_back(*k);
    }
  } else if (frames == 1) {
    plan.firstFragment.push_back(0);
  } else if (fragments.size() == frames) {
    for (std::size_t k = 0; k < fragments.size(); ++k) plan.firstFragment.push_back(k);
  } else {
    for (std::size_t k = 0; k < fragments.size(); ++k) {
      if (opensFrame(fragments[k], family)) plan.firstFragment.push_back(k);
    }
    if (plan.firstFragment.size() != frames || plan.firstFragment.front() != 0) return planError();
  }

  for (std::size_t i = 0; i < plan.firstFragment.size(); ++i) {
    const std::size_t to = i + 1 < plan.firstFragment.size() ? plan.firstFragment[i + 1] : fragments.size();
    const std::uint64_t available = spanBytes(plan.firstFragment[i], to);
    const bool declared = !tables->extendedLengths.empty();
    if (declared && tables->extendedLengths[i] > available) return planError();
    plan.frameLength.push_back(declared ? tables->extendedLengths[i] : available);
  }
  // Only the first frame is ever read; a later oversized frame does not stop its preview.
  if (plan.frameLength.front() > limits.maxFrameBytes) return planError();
  return plan;
}

Result<frameBytes> framePlan::frame(std::size_t index) const {
  if (index >= frames()) return fail("帧不存在");
  const std::uint64_t length = frameLength[index];
  if (length > maxFrameBytes) return fail("帧过大");
  const std::size_t from = firstFragment[index];
  frameBytes out;
  if (fragments[from].size() >= length) {
    out.single = fragments[from].substr(0, static_cast<std::size_t>(length));
    return out;
  }
  auto joined = std::make_shared<std::string>();
  joined->reserve(static_cast<std::size_t>(length));
  for (std::size_t k = from; joined->size() < length && k < fragments.size(); ++k) {
    joined->append(fragments[k].substr(0, static_cast<std::size_t>(length - joined->size())));
  }
  out.joined = std::move(joined);
  return out;
}

// ---- Codecs ----

Result<decodedImage> decodeRLEFrame(const codecInput& input) {
  const auto layout = layoutOf(*input.metadata, 4);
  if (!layout) return std::unexpected(layout.error());
  const nativeLayout& l = *layout;
  const std::string_view frame = input.fragment;
  if (frame.size() < 64) return fail(compressedDecodeMismatch);
  const std::uint32_t segments = read32(frame, 0);
  const std::uint32_t bytes = l.bytesPerSample();
  if (segments == 0 || segments > 15 || segments != l.samples * bytes) return fail(compressedDecodeMismatch);
  std::uint64_t offsets[16];
  for (std::uint32_t i = 0; i < segments; ++i) offsets[i] = read32(frame, 4 + 4 * std::size_t{i});
  offsets[segments] = frame.size();
  if (offsets[0] != 64) return fail(compressedDecodeMismatch);
  for (std::uint32_t i = 0; i < segments; ++i) {
    if (offsets[i] >= offsets[i + 1]) return fail(compressedDecodeMismatch);
  }

  std::string native(static_cast<std::size_t>(l.frameBytes()), '\0');
  auto* dst = reinterpret_cast<std::uint8_t*>(native.data());
  const std::uint64_t pixels = l.pixels();
  const bool planar = l.samples > 1 && l.planar == 1;
  for (std::uint32_t s = 0; s < segments; ++s) {
    // Segments run sample by sample, most significant byte first; words are little-endian.
    const std::uint32_t sample = s / bytes;
    const std::uint32_t byteInWord = bytes - 1 - s % bytes;
    const std::uint64_t start = planar ? (sample * pixels) * bytes + byteInWord : sample * bytes + byteInWord;
    const std::uint64_t stride = planar ? bytes : std::uint64_t{l.samples} * bytes;
    const auto segment = frame.substr(static_cast<std::size_t>(offsets[s]),
                                      static_cast<std::size_t>(offsets[s + 1] - offsets[s]));
    if (!unpackBits(segment, dst + start, pixels, stride)) return fail(compressedDecodeMismatch);
  }
  return single(l, std::move(native));
}

Result<decodedImage> decodeJPEGFrame(const codecInput& input) {
  const auto layout = layoutOf(*input.metadata, 2);
  if (!layout) return std::unexpected(layout.error());
  const nativeLayout& l = *layout;
  const auto sof = firstStartOfFrame(input.fragment);
  if (!sof || sof->rows != l.rows || sof->columns != l.columns || sof->components != l.samples ||
      sof->precision < 2 || sof->precision > 16 || sof->precision > l.bitsAllocated) {
    return fail(compressedDecodeMismatch);
  }
  if (input.fragment.size() > 0xFFFFFFFFu) return fail(compressedDecodeMismatch);
  prepareDcmtk();
  std::uint32_t width = 1;
  Result<std::string> raw = fail(compressedDecodeMismatch);
  if (sof->precision <= 8) {
    raw = runIJG<DJDecompressIJG8Bit>(input.fragment, l, width);
  } else if (sof->precision <= 12) {
    raw = runIJG<DJDecompressIJG12Bit>(input.fragment, l, width);
  } else {
    raw = runIJG<DJDecompressIJG16Bit>(input.fragment, l, width);
  }
  if (!raw) return std::unexpected(raw.error());
  if (width > l.bytesPerSample()) return fail(compressedDecodeMismatch);
  return single(l, toNative(std::move(*raw), width, true, l));
}

Result<decodedImage> decodeJPEGLSFrame(const codecInput& input) {
  const auto layout = layoutOf(*input.metadata, 2);
  if (!layout) return std::unexpected(layout.error());
  const nativeLayout& l = *layout;
  struct decoderDeleter {
    void operator()(charls_jpegls_decoder* d) const { charls_jpegls_decoder_destroy(d); }
  };
  std::unique_ptr<charls_jpegls_decoder, decoderDeleter> decoder(charls_jpegls_decoder_create());
  if (!decoder) return fail(compressedDecodeMismatch);
  // CharLS crawls, for minutes on a large frame, through a scan that runs into the end of its
  // buffer instead of a marker; an end-of-image marker behind a cut stream makes it stop at once.
  std::string_view stream = input.fragment;
  std::string closed;
  std::string_view trimmed = stream;
  while (!trimmed.empty() && trimmed.back() == '\0') trimmed.remove_suffix(1);
  if (!trimmed.ends_with("\xFF\xD9")) {
    closed.reserve(stream.size() + 2);
    closed.append(stream).append("\xFF\xD9");
    stream = closed;
  }
  constexpr auto ok = charls::jpegls_errc::success;
  charls_frame_info info{};
  charls_interleave_mode interleave{};
  std::size_t size = 0;
  if (charls_jpegls_decoder_set_source_buffer(decoder.get(), stream.data(), stream.size()) != ok ||
      charls_jpegls_decoder_read_header(decoder.get()) != ok ||
      charls_jpegls_decoder_get_frame_info(decoder.get(), &info) != ok ||
      charls_jpegls_decoder_get_interleave_mode(decoder.get(), &interleave) != ok) {
    return fail(compressedDecodeMismatch);
  }
  if (info.width != l.columns || info.height != l.rows || static_cast<std::uint32_t>(info.component_count) != l.samples ||
      info.bits_per_sample < 2 || info.bits_per_sample > 16 ||
      static_cast<std::uint32_t>(info.bits_per_sample) > l.bitsAllocated) {
    return fail(compressedDecodeMismatch);
  }
  const std::uint32_t width = info.bits_per_sample > 8 ? 2 : 1;
  if (charls_jpegls_decoder_get_destination_size(decoder.get(), 0, &size) != ok ||
      size != l.pixels() * l.samples * width) {
    return fail(compressedDecodeMismatch);
  }
  std::string out(size, '\0');
  if (charls_jpegls_decoder_decode_to_buffer(decoder.get(), out.data(), out.size(), 0) != ok) {
    return fail(compressedDecodeMismatch);
  }
  // Without interleaving CharLS writes one plane after another; otherwise pixel by pixel.
  const bool interleaved = interleave != charls::interleave_mode::none;
  return single(l, toNative(std::move(out), width, interleaved, l));
}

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
