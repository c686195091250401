// Tiny JPEG 2000 codestream builder for tests: a SIZ with one component, main-header segments,
// tile-parts and the tail, each a field to patch one rule at a time. Tile data are opaque bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace j2ktest {

inline std::string be16(std::uint32_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }
inline std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }
inline std::string byte(std::uint32_t v) { return std::string(1, static_cast<char>(v & 0xFF)); }

// A marker segment: marker, length (body + 2) and body.
inline std::string segment(std::uint32_t marker, const std::string& body) {
  return be16(marker) + be16(static_cast<std::uint32_t>(body.size() + 2)) + body;
}

// SPcod / SPcoc bytes: levels, code-block exponents - 2, style, wavelet, precinct bytes.
struct ComponentCoding {
  std::uint32_t levels = 5, cbw = 4, cbh = 4, style = 0, wavelet = 1;
  std::vector<std::uint8_t> precincts;  // one byte per resolution, PPy << 4 | PPx
  std::string bytes() const {
    std::string b = byte(levels) + byte(cbw) + byte(cbh) + byte(style) + byte(wavelet);
    for (auto p : precincts) b += byte(p);
    return b;
  }
};

struct Cod {
  std::uint32_t scod = 0, progression = 0, layers = 1, mct = 0;
  ComponentCoding coding;
  std::string bytes() const {
    return segment(0xFF52, byte(scod) + byte(progression) + be16(layers) + byte(mct) + coding.bytes());
  }
};

struct Coc {
  std::uint32_t component = 0, scoc = 0;
  ComponentCoding coding;
  std::string bytes() const { return segment(0xFF53, byte(component) + byte(scoc) + coding.bytes()); }
};

inline std::string qcd() { return segment(0xFF5C, std::string("\x40\x48\x48\x50", 4)); }

struct TilePart {
  std::uint32_t isot = 0, lsot = 10;
  std::optional<std::uint32_t> psot;  // unset: the tile-part's real length
  std::string header;                 // segments between SOT and SOD
  bool sod = true;
  std::string data = std::string(10, '\x5A');
  std::string bytes() const {
    const std::string rest = header + (sod ? be16(0xFF93) : std::string()) + data;
    const auto length = psot.value_or(static_cast<std::uint32_t>(12 + rest.size()));
    return be16(0xFF90) + be16(lsot) + be16(isot) + be32(length) + byte(0) + byte(1) + rest;
  }
};

struct Codestream {
  std::uint32_t soc = 0xFF4F, sizMarker = 0xFF51, lsiz = 41, rsiz = 0;
  std::uint32_t xsiz = 64, ysiz = 48, xosiz = 0, yosiz = 0;
  std::uint32_t xtsiz = 64, ytsiz = 48, xtosiz = 0, ytosiz = 0;
  std::uint32_t csiz = 1, ssiz = 11, xrsiz = 1, yrsiz = 1;
  std::string sizExtra;  // further components' Ssiz, XRsiz, YRsiz
  std::vector<std::string> main{Cod{}.bytes(), qcd()};
  std::vector<TilePart> tileParts{TilePart{}};
  std::string tail = be16(0xFFD9);
  std::function<void(std::string&)> finish;  // last patch on the whole byte string

  // The image structure the caller declares; by default the one the SIZ describes.
  std::optional<std::uint32_t> rows, columns, bitsStored, pixelRepresentation;
  std::uint32_t argRows() const { return rows.value_or(ysiz - yosiz); }
  std::uint32_t argColumns() const { return columns.value_or(xsiz - xosiz); }
  std::uint32_t argBitsStored() const { return bitsStored.value_or((ssiz & 0x7F) + 1); }
  std::uint32_t argPixelRepresentation() const { return pixelRepresentation.value_or(ssiz >> 7); }

  std::string bytes() const {
    std::string b = be16(soc) + be16(sizMarker) + be16(lsiz) + be16(rsiz) + be32(xsiz) + be32(ysiz) + be32(xosiz) +
                    be32(yosiz) + be32(xtsiz) + be32(ytsiz) + be32(xtosiz) + be32(ytosiz) + be16(csiz) + byte(ssiz) +
                    byte(xrsiz) + byte(yrsiz) + sizExtra;
    for (const auto& s : main) b += s;
    for (const auto& t : tileParts) b += t.bytes();
    b += tail;
    if (finish) finish(b);
    return b;
  }
};

}  // namespace j2ktest
