// dcm_jpeg2000_decode on arbitrary bytes, with the image structure taken from the bytes' own SIZ
// where there is one, so that inputs reach OpenJPEG. The output buffer has its exact size (ASan
// guards its ends) and must stay untouched whenever the result is not 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "j2kbridge.h"

namespace {
std::uint32_t read32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t rows = 16, columns = 16, bitsStored = 8, pixelRepresentation = 0;
  if (size >= 45) {
    const std::uint32_t xsiz = read32(data + 8), ysiz = read32(data + 12);
    const std::uint32_t xosiz = read32(data + 16), yosiz = read32(data + 20);
    if (xsiz > xosiz && xsiz - xosiz <= 1024) columns = xsiz - xosiz;
    if (ysiz > yosiz && ysiz - yosiz <= 1024) rows = ysiz - yosiz;
    bitsStored = (data[42] & 0x7Fu) + 1;
    if (bitsStored > 16) bitsStored = 16;
    pixelRepresentation = data[42] >> 7;
  }
  const std::uint32_t bitsAllocated = bitsStored > 8 ? 16 : 8;
  const std::uint32_t highBit = (size & 1) ? bitsAllocated - 1 : bitsStored - 1;
  std::vector<std::uint8_t> out(std::size_t{rows} * columns * (bitsAllocated / 8), 0xA5);
  const std::int32_t result = dcm_jpeg2000_decode(data, size, out.data(), out.size(), rows, columns, bitsAllocated,
                                                  bitsStored, highBit, pixelRepresentation);
  if (result < 0 || result > 6) __builtin_trap();
  if (result != 0) {
    for (auto b : out) {
      if (b != 0xA5) __builtin_trap();
    }
  }
  return 0;
}
