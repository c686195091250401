// Writes the seed files of the document fuzz target into the folder given as the argument.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <charls/charls.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmjpeg/djcparam.h>
#include <dcmtk/dcmjpeg/djeijg8.h>

#include "dicom_builder.h"

namespace {

// A small monochrome file of one codec; the stream is made here, so every codec gets real input.
std::string compressedSeed(const std::string& syntax, std::uint16_t bits, const std::string& stream) {
  using namespace dicomtest;
  // Encapsulated fragments must have even length, so an odd stream gets one NUL appended; a 5-byte
  // stream becomes 6 bytes.
  std::string fragment = stream;
  if (fragment.size() % 2) fragment.push_back('\0');
  // Declares one 8 x 8 single-sample MONOCHROME2 frame. Bits allocated is 16 when bits exceeds 8,
  // high bit is bits - 1, and pixels are unsigned; for bits 12 that gives 16 allocated and high
  // bit 11.
  return fileBuilder(syntax)
      .us(0x00280002, 1)
      .text(0x00280004, "CS", "MONOCHROME2")
      .us(0x00280010, 8)
      .us(0x00280011, 8)
      .us(0x00280100, bits > 8 ? 16 : 8)
      .us(0x00280101, bits)
      .us(0x00280102, static_cast<std::uint16_t>(bits - 1))
      .us(0x00280103, 0)
      .add(encapsulatedPixelData({fragment}))
      .build();
}

// Encodes an 8 x 8 single-component JPEG-LS frame with CharLS and returns the stream, or an empty
// string if any step fails.
std::string jpegLS(std::uint16_t bits) {
  std::vector<std::uint16_t> words(64);
  std::vector<std::uint8_t> bytes(64);
  for (std::size_t i = 0; i < 64; ++i) {
    // Sample values wrap within the bit depth, so for 8 bits i = 7 gives 259 % 256 = 3. bytes
    // keeps only the low byte and feeds the 8-bit case.
    words[i] = static_cast<std::uint16_t>((i * 37) % (1u << bits));
    bytes[i] = static_cast<std::uint8_t>(words[i]);
  }
  charls_jpegls_encoder* e = charls_jpegls_encoder_create();
  const charls_frame_info info{8, 8, bits, 1};
  std::string out(4096, '\0');
  std::size_t written = 0;
  // The calls are chained with &&, so the first failing step skips the rest. 16-bit input passes
  // 128 bytes from words; 8-bit input passes 64 bytes from bytes.
  const bool ok =
      charls_jpegls_encoder_set_frame_info(e, &info) == charls::jpegls_errc::success &&
      charls_jpegls_encoder_set_destination_buffer(e, out.data(), out.size()) == charls::jpegls_errc::success &&
      (bits > 8 ? charls_jpegls_encoder_encode_from_buffer(e, words.data(), 128, 0)
                : charls_jpegls_encoder_encode_from_buffer(e, bytes.data(), 64, 0)) == charls::jpegls_errc::success &&
      charls_jpegls_encoder_get_bytes_written(e, &written) == charls::jpegls_errc::success;
  // The encoder is destroyed on both paths. The buffer is then cut to the bytes written, or to
  // nothing on failure, which leaves compressedSeed an empty fragment.
  charls_jpegls_encoder_destroy(e);
  out.resize(ok ? written : 0);
  return out;
}

// An 8 x 8 grey JPEG, baseline or lossless, from DCMTK's IJG encoder.
std::string jpeg(bool lossless) {
  const DJCodecParameter parameters(ECC_lossyYCbCr, EDC_photometricInterpretation, EUC_never, EPC_default);
  // Lossless mode takes the extra arguments 1 and 0, and baseline takes quality 90. The pixel ramp
  // i * 3 peaks at 189.
  DJCompressIJG8Bit encoder = lossless ? DJCompressIJG8Bit(parameters, EJM_lossless, 1, 0)
                                       : DJCompressIJG8Bit(parameters, EJM_baseline, Uint8{90});
  Uint8 image[64];
  for (int i = 0; i < 64; ++i) image[i] = static_cast<Uint8>(i * 3);
  Uint8* to = nullptr;
  Uint32 length = 0;
  std::string out;
  if (encoder.encode(8, 8, EPI_Monochrome2, 1, image, to, length).good() && to) {
    out.assign(reinterpret_cast<const char*>(to), length);
  }
  // encode hands back a buffer that the caller frees with delete[]. The result stays empty if
  // encode failed or gave no buffer.
  delete[] to;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Exits with 2 and a usage line unless exactly one folder argument is given.
  if (argc != 2) {
    std::cerr << "usage: document_seeds FOLDER\n";
    return 2;
  }
  using namespace dicomtest;
  // One patient-name element, used at the top level and again inside nested sequence items below.
  const std::string pn = explicitElement(0x00100010, "PN", "DOE^JO");
  // Seeds cover a character set, an implicit private sequence of undefined length, and a group
  // length element (which makes the document target stop expecting byte-for-byte output). They
  // also cover encapsulated fragments and RLE with a 64-byte header (segment count, offsets, zero
  // padding) for 8 and 12 bits. Then come JPEG-LS, baseline and lossless JPEG, and a last file
  // with an unknown VR.
  const std::vector<std::string> seeds = {
      fileBuilder().text(0x00080005, "CS", "ISO_IR 100").text(0x00100010, "PN", "DOE^JOHN").us(0x00280010, 2).build(),
      fileBuilder(implicitLE)
          .text(0x00100010, "PN", "DOE")
          .add(implicitElement(0x00091010, item(implicitElement(0x00100020, "ID")) + sequenceDelimiter(), undefined))
          .build(),
      fileBuilder()
          .add(explicitElement(0x00100000, "UL", le32(14)))
          .add(pn)
          .add(sequence(0x00400275, {item(pn, false), item(sequence(0x00081111, {item(pn)}), true)}, false))
          .build(),
      fileBuilder(jpegBaseline)
          .us(0x00280010, 1)
          .add(encapsulatedPixelData({"ab", "cdef"}, std::string(4, '\0')))
          .build(),
      fileBuilder(rleLossless).add(encapsulatedPixelData({std::string(64, 'x')})).build(),
      compressedSeed(rleLossless, 8, le32(1) + le32(64) + std::string(56, '\0') + "\xC1\x05"),
      compressedSeed(rleLossless, 12, le32(2) + le32(64) + le32(66) + std::string(52, '\0') + "\xC1\x01\xC1\x05"),
      compressedSeed("1.2.840.10008.1.2.4.80", 8, jpegLS(8)),
      compressedSeed("1.2.840.10008.1.2.4.50", 8, jpeg(false)),
      compressedSeed("1.2.840.10008.1.2.4.70", 8, jpeg(true)),
      compressedSeed("1.2.840.10008.1.2.4.81", 12, jpegLS(12)),
      fileBuilder()
          .add(explicitElement(0x00091010, "zz", "odd"))
          .add(explicitElement(0x00091011, "OB", "ab", std::nullopt, 7))
          .add(explicitElement(0x7FE00010, "OW", std::string(32, '\1')))
          .build(),
  };
  // Each seed goes to FOLDER/seed-N.dcm, where N is its index, written in binary mode.
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(std::string(argv[1]) + "/seed-" + std::to_string(i) + ".dcm", std::ios::binary) << seeds[i];
  }
  return 0;
}
