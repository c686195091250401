// RLE Lossless, our own decoder: PackBits segments, most significant byte first.
#include <cstring>

#include "bytes.h"
#include "compressed.h"
#include "failure.h"

namespace dicomcore {

namespace {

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
        for (std::uint64_t i = 0; i < take; ++i)
          out[(written + i) * stride] = static_cast<std::uint8_t>(segment[pos + i]);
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

}  // namespace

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
    const auto segment =
        frame.substr(static_cast<std::size_t>(offsets[s]), static_cast<std::size_t>(offsets[s + 1] - offsets[s]));
    if (!unpackBits(segment, dst + start, pixels, stride)) return fail(compressedDecodeMismatch);
  }
  return singleFrame(l, std::move(native));
}

}  // namespace dicomcore
