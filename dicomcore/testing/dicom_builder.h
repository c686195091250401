// Byte builder for test fixtures: Part 10 prefixes, meta groups, explicit and implicit elements,
// sequences and items of defined or undefined length, and encapsulated pixel data.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../tags.h"

namespace dicomtest {

inline std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
          static_cast<char>(v >> 24)};
}
inline std::string tagBytes(std::uint32_t tag) {
  return le16(static_cast<std::uint16_t>(tag >> 16)) + le16(static_cast<std::uint16_t>(tag & 0xFFFF));
}

constexpr std::uint32_t undefined = 0xFFFFFFFFu;

inline bool longHeader(std::string_view vr) {
  for (std::string_view v : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UC", "UR", "UT", "UN", "SV", "UV"}) {
    if (v == vr) return true;
  }
  return false;
}

// An explicit VR little-endian element; the value is written as given (no padding added).
// `length` overrides the length field (e.g. undefined); `reserved` fills the two reserved bytes.
inline std::string explicitElement(std::uint32_t tag, std::string_view vr, std::string_view value,
                                   std::optional<std::uint32_t> length = std::nullopt, std::uint16_t reserved = 0) {
  std::string out = tagBytes(tag);
  out += vr;
  const auto len = length.value_or(static_cast<std::uint32_t>(value.size()));
  if (longHeader(vr)) {
    out += le16(reserved);
    out += le32(len);
  } else {
    out += le16(static_cast<std::uint16_t>(len));
  }
  out += value;
  return out;
}

inline std::string implicitElement(std::uint32_t tag, std::string_view value,
                                   std::optional<std::uint32_t> length = std::nullopt) {
  return tagBytes(tag) + le32(length.value_or(static_cast<std::uint32_t>(value.size()))) + std::string(value);
}

// Text padded to even length with a blank (NUL for UI).
inline std::string padded(std::string_view text, std::string_view vr = "LO") {
  std::string out(text);
  if (out.size() % 2) out.push_back(vr == "UI" ? '\0' : ' ');
  return out;
}

inline std::string itemDelimiter(std::uint32_t length = 0) { return tagBytes(0xFFFEE00D) + le32(length); }
inline std::string sequenceDelimiter(std::uint32_t length = 0) { return tagBytes(0xFFFEE0DD) + le32(length); }

// One item holding already encoded elements; undefined length closes it with a delimiter.
inline std::string item(std::string_view contents, bool definedLength = true) {
  if (definedLength)
    return tagBytes(0xFFFEE000) + le32(static_cast<std::uint32_t>(contents.size())) + std::string(contents);
  return tagBytes(0xFFFEE000) + le32(undefined) + std::string(contents) + itemDelimiter();
}

// A sequence element around encoded items.
inline std::string sequence(std::uint32_t tag, const std::vector<std::string>& items, bool definedLength = true,
                            bool implicit = false) {
  std::string body;
  for (const auto& i : items) body += i;
  if (!definedLength) body += sequenceDelimiter();
  const std::optional<std::uint32_t> len =
      definedLength ? std::optional<std::uint32_t>() : std::optional<std::uint32_t>(undefined);
  return implicit ? implicitElement(tag, body, len) : explicitElement(tag, "SQ", body, len);
}

// Encapsulated pixel data: offset table item, fragment items, sequence delimiter.
inline std::string encapsulatedPixelData(const std::vector<std::string>& fragments, std::string_view offsetTable = {},
                                         std::string_view vr = "OB", bool implicit = false) {
  std::string body =
      tagBytes(0xFFFEE000) + le32(static_cast<std::uint32_t>(offsetTable.size())) + std::string(offsetTable);
  for (const auto& f : fragments) body += tagBytes(0xFFFEE000) + le32(static_cast<std::uint32_t>(f.size())) + f;
  body += sequenceDelimiter();
  return implicit ? implicitElement(0x7FE00010, body, undefined) : explicitElement(0x7FE00010, vr, body, undefined);
}

inline const char* implicitLE = "1.2.840.10008.1.2";
inline const char* explicitLE = "1.2.840.10008.1.2.1";
inline const char* jpegBaseline = "1.2.840.10008.1.2.4.50";
inline const char* rleLossless = "1.2.840.10008.1.2.5";

// A Part 10 file: preamble, "DICM", the meta group (with a correct (0002,0000)) and a body.
class fileBuilder {
 public:
  explicit fileBuilder(std::string syntax = explicitLE) : syntax_(std::move(syntax)) {}

  fileBuilder& meta(const std::string& encoded) {
    extraMeta_ += encoded;
    return *this;
  }
  fileBuilder& withoutSyntax() {
    noSyntax_ = true;
    return *this;
  }
  fileBuilder& rawSyntax(std::string valueBytes) {
    rawSyntax_ = std::move(valueBytes);
    return *this;
  }
  fileBuilder& add(const std::string& encoded) {
    body_ += encoded;
    return *this;
  }
  // A text element in the file's own encoding, padded to even length.
  fileBuilder& text(std::uint32_t tag, std::string_view vr, std::string_view value) {
    const std::string v = padded(value, vr);
    body_ += implicit() ? implicitElement(tag, v) : explicitElement(tag, vr, v);
    return *this;
  }
  fileBuilder& us(std::uint32_t tag, std::uint16_t v) {
    body_ += implicit() ? implicitElement(tag, le16(v)) : explicitElement(tag, "US", le16(v));
    return *this;
  }
  // The image pixel elements of a single-sample MONOCHROME2 image, in the order files hold them;
  // the high bit is the top stored bit.
  fileBuilder& greyImage(std::uint16_t rows, std::uint16_t columns, std::uint16_t bitsAllocated,
                         std::uint16_t bitsStored, std::uint16_t pixelRepresentation = 0) {
    return us(dicomcore::samplesTag, 1)
        .text(dicomcore::photometricTag, "CS", "MONOCHROME2")
        .us(dicomcore::rowsTag, rows)
        .us(dicomcore::columnsTag, columns)
        .us(dicomcore::bitsAllocatedTag, bitsAllocated)
        .us(dicomcore::bitsStoredTag, bitsStored)
        .us(dicomcore::highBitTag, static_cast<std::uint16_t>(bitsStored - 1))
        .us(dicomcore::pixelRepresentationTag, pixelRepresentation);
  }
  bool implicit() const { return syntax_ == implicitLE; }

  std::string build() const {
    std::string metaBody = explicitElement(0x00020001, "OB", std::string("\0\1", 2));
    metaBody += explicitElement(0x00020002, "UI", padded("1.2.840.10008.5.1.4.1.1.7", "UI"));
    metaBody += explicitElement(0x00020003, "UI", padded("1.2.3.4", "UI"));
    if (!noSyntax_) {
      metaBody += explicitElement(0x00020010, "UI", rawSyntax_ ? *rawSyntax_ : padded(syntax_, "UI"));
    }
    metaBody += extraMeta_;
    std::string out(128, '\0');
    out += "DICM";
    out += explicitElement(0x00020000, "UL", le32(static_cast<std::uint32_t>(metaBody.size())));
    out += metaBody;
    out += body_;
    return out;
  }

 private:
  std::string syntax_;
  std::optional<std::string> rawSyntax_;
  bool noSyntax_ = false;
  std::string extraMeta_;
  std::string body_;
};

}  // namespace dicomtest
