// JPEG-LS, lossless and near-lossless, through CharLS.
#include <memory>

#include <charls/charls.h>

#include "compressed.h"
#include "failure.h"

namespace dicomcore {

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
  if (info.width != l.columns || info.height != l.rows ||
      static_cast<std::uint32_t>(info.component_count) != l.samples || info.bits_per_sample < 2 ||
      info.bits_per_sample > 16 || static_cast<std::uint32_t>(info.bits_per_sample) > l.bitsAllocated) {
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
  return singleFrame(l, toNative(std::move(out), width, interleaved, l));
}

}  // namespace dicomcore
