// Helpers for compressed-preview tests and benchmarks: the tool-made fixtures, small encapsulated
// files from the byte builder, and element edits on a parsed document.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compressed.h"
#include "dicom_builder.h"
#include "document.h"

namespace dicomtest {

inline std::string compressedFixture(const std::string& name) {
  const char* root = std::getenv("SELVANE_TEST_DATA");
  return std::string(root ? root : "testdata") + "/compressed/" + name;
}

inline dicomcore::Result<dicomcore::document> parseBytes(std::string bytes) {
  return dicomcore::parseDocument(std::make_shared<const std::string>(std::move(bytes)));
}

// A monochrome 8-bit header of the given size and syntax, ready for pixel data.
inline fileBuilder monoHeader(const std::string& syntax, std::uint16_t rows, std::uint16_t columns,
                              const std::string& frames = "") {
  fileBuilder b(syntax);
  b.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7").text(0x00080018, "UI", "1.2.3.4");
  b.us(0x00280002, 1).text(0x00280004, "CS", "MONOCHROME2");
  if (!frames.empty()) b.text(0x00280008, "IS", frames);
  b.us(0x00280010, rows).us(0x00280011, columns).us(0x00280100, 8).us(0x00280101, 8).us(0x00280102, 7).us(0x00280103, 0);
  return b;
}

// An RLE header: segment count and offsets (padded to the 15 slots).
inline std::string rleHeader(std::uint32_t segments, const std::vector<std::uint32_t>& offsets) {
  std::string h = le32(segments);
  for (std::size_t i = 0; i < 15; ++i) h += le32(i < offsets.size() ? offsets[i] : 0);
  return h;
}

// Replaces the value of the first element with the tag in a parsed document.
inline void setValue(dicomcore::document& doc, std::uint32_t tag, std::string value) {
  for (auto& e : doc.elements) {
    if (e.tag == tag) {
      e = dicomcore::withValue(e, std::make_shared<const std::string>(std::move(value)));
      return;
    }
  }
}

}  // namespace dicomtest
