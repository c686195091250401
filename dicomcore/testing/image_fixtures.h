// In-memory image documents for the renderer tests and benchmarks: attributes by tag, encoded
// explicitly and turned into a document in ascending tag order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dicom_builder.h"
#include "document.h"

namespace dicomtest {

struct attribute {
  std::string vr;
  std::string value;  // exact value bytes
};
using attributes = std::map<std::uint32_t, attribute>;

inline attribute us(std::uint16_t v) { return {"US", le16(v)}; }
inline attribute ds(std::string_view text) { return {"DS", padded(text, "DS")}; }
inline attribute cs(std::string_view text) { return {"CS", padded(text, "CS")}; }
inline attribute words(const std::vector<std::uint16_t>& values) {
  std::string out;
  out.reserve(values.size() * 2);
  for (const auto v : values) out += le16(v);
  return {"OW", out};
}
inline attribute bytes(const std::vector<std::uint8_t>& values) {
  return {"OB", std::string(values.begin(), values.end())};
}

// Image structure of a single-frame image with its photometric interpretation.
inline attributes imageAttributes(std::string_view photometric, std::uint16_t rows, std::uint16_t columns,
                                  std::uint16_t samples, std::uint16_t allocated, std::uint16_t stored,
                                  std::uint16_t highBit, std::uint16_t representation) {
  return {{0x00280002, us(samples)}, {0x00280004, cs(photometric)},   {0x00280010, us(rows)},
          {0x00280011, us(columns)}, {0x00280100, us(allocated)},     {0x00280101, us(stored)},
          {0x00280102, us(highBit)}, {0x00280103, us(representation)}};
}

// A copy of the attributes changed by `edit`, for tables of cases.
inline attributes with(attributes a, const std::function<void(attributes&)>& edit) {
  edit(a);
  return a;
}

inline dicomcore::document makeDocument(const attributes& attrs) {
  dicomcore::document doc;
  doc.syntax = "1.2.840.10008.1.2.1";
  for (const auto& [tag, a] : attrs) {
    const std::size_t offset = longHeader(a.vr) ? 12 : 8;
    doc.elements.push_back(dicomcore::ownedElement(tag, a.vr, explicitElement(tag, a.vr, a.value), offset));
  }
  return doc;
}

// The same attributes as a Part 10 file in Explicit VR Little Endian.
inline std::string makeFile(const attributes& attrs) {
  fileBuilder file;
  for (const auto& [tag, a] : attrs) file.add(explicitElement(tag, a.vr, a.value));
  return file.build();
}

}  // namespace dicomtest
