// Little-endian numbers read from a file's bytes, and bytes written as hexadecimal text. Readers
// do not check bounds: every caller has checked that the bytes are there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dictionary.h"
#include "selvane_base/hex_text.h"

namespace dicomcore {

inline std::uint16_t read16(std::string_view b, std::uint64_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8));
}
inline std::uint32_t read32(std::string_view b, std::uint64_t at) {
  return std::uint32_t{read16(b, at)} | (std::uint32_t{read16(b, at + 2)} << 16);
}
inline std::uint64_t read64(std::string_view b, std::uint64_t at) {
  return std::uint64_t{read32(b, at)} | (std::uint64_t{read32(b, at + 4)} << 32);
}
// Group, then element number.
inline tagNumber readTag(std::string_view b, std::uint64_t at) { return makeTag(read16(b, at), read16(b, at + 2)); }

using selvane::base::hexCase;
using selvane::base::hexText;

}  // namespace dicomcore
