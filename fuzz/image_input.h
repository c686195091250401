// The input format of the image fuzz target and its seeds: a photometric choice, the eight image
// structure words, optional display attributes and the pixel bytes, turned into image attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image_fixtures.h"

namespace imagefuzz {

inline constexpr std::uint32_t optionalTags[] = {0x00281053, 0x00281052, 0x00281050, 0x00281051,
                                                 0x00281056, 0x20500020, 0x00280120, 0x00280121};
inline constexpr const char* optionalVRs[] = {"DS", "DS", "DS", "DS", "CS", "CS", "US", "US"};
inline constexpr const char* photometrics[] = {"MONOCHROME1", "MONOCHROME2", "RGB", "YBR_FULL", "PALETTE COLOR"};

// Layout: photometric index, 8 little-endian words (rows, columns, samples, bits allocated,
// bits stored, high bit, pixel representation, planar configuration), a presence mask and a VR
// mask (bit set: stored as UN), then per present attribute a length byte and its value, then pixels.
inline dicomtest::attributes decode(std::string_view in) {
  std::size_t pos = 0;
  const auto byte = [&]() -> std::uint8_t { return pos < in.size() ? static_cast<std::uint8_t>(in[pos++]) : 0; };
  const auto word = [&]() -> std::uint16_t {
    const std::uint8_t lo = byte();
    return static_cast<std::uint16_t>(lo | (byte() << 8));
  };
  const std::uint8_t choice = byte();
  std::uint16_t w[8];
  for (auto& v : w) v = word();
  auto attrs = dicomtest::imageAttributes(photometrics[choice % 5], w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
  attrs[0x00280006] = dicomtest::us(w[7]);
  const std::uint8_t present = byte();
  const std::uint8_t unknownVR = byte();
  for (int i = 0; i < 8; ++i) {
    if (!((present >> i) & 1)) continue;
    const std::size_t length = byte();
    const std::string value(in.substr(std::min(pos, in.size()), length));
    pos += length;
    attrs[optionalTags[i]] = {((unknownVR >> i) & 1) ? "UN" : optionalVRs[i], value};
  }
  if (choice & 0x80) attrs[0x00283010] = {"SQ", ""};
  attrs[0x7FE00010] = {"OB", std::string(in.substr(std::min(pos, in.size())))};
  return attrs;
}

// The inverse for seeds: attribute values by index into optionalTags.
inline std::string encode(std::uint8_t choice, const std::uint16_t (&w)[8], const std::string (&optional)[8],
                          std::uint8_t present, std::string_view pixels) {
  std::string out(1, static_cast<char>(choice));
  for (const auto v : w) out += dicomtest::le16(v);
  out += static_cast<char>(present);
  out += '\0';
  for (int i = 0; i < 8; ++i) {
    if (!((present >> i) & 1)) continue;
    out += static_cast<char>(optional[i].size());
    out += optional[i];
  }
  out += pixels;
  return out;
}

}  // namespace imagefuzz
