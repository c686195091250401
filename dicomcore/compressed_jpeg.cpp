// The JPEG family (baseline, extended, lossless) through DCMTK's IJG decompressors of 8, 12 and
// 16 bits.
#include <optional>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djdijg12.h>
#include <dcmtk/dcmjpeg/djdijg16.h>
#include <dcmtk/dcmjpeg/djdijg8.h>

#include "compressed.h"
#include "dcmtk_setup.h"
#include "failure.h"

namespace dicomcore {

namespace {

std::uint16_t readBE16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}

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
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;           // no length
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
  const OFCondition status =
      decompressor.decode(input, static_cast<Uint32>(frame.size()), reinterpret_cast<Uint8*>(out.data()),
                          static_cast<Uint32>(size), l.isSigned ? OFTrue : OFFalse);
  if (status.bad() || status == EJ_Suspension) return fail(compressedDecodeMismatch);
  return out;
}

}  // namespace

Result<decodedImage> decodeJPEGFrame(const codecInput& input) {
  const auto layout = layoutOf(*input.metadata, 2);
  if (!layout) return std::unexpected(layout.error());
  const nativeLayout& l = *layout;
  const auto sof = firstStartOfFrame(input.fragment);
  if (!sof || sof->rows != l.rows || sof->columns != l.columns || sof->components != l.samples || sof->precision < 2 ||
      sof->precision > 16 || sof->precision > l.bitsAllocated) {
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
  return singleFrame(l, toNative(std::move(*raw), width, true, l));
}

}  // namespace dicomcore
