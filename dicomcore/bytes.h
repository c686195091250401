// Little-endian numbers read from a file's bytes, and bytes written as hexadecimal text. Readers
// do not check bounds: every caller has checked that the bytes are there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dictionary.h"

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

enum class hexCase { lower, upper };
inline std::string hexText(std::string_view bytes, hexCase letters = hexCase::lower) {
  const char* digits = letters == hexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0F]);
  }
  return out;
}

}  // namespace dicomcore
