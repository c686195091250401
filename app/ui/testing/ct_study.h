// A generated CT-like study for the widget tests and pictures: slices of a chest phantom (body,
// lungs, spine, table) as 16-bit MONOCHROME2 Part 10 files with rescale and window, plus a
// sequence and a long comment so that the tag list has nested rows and a full-value link.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dicom_builder.h"
#include "fixture_tags.h"
#include "test_files.h"

namespace selvane::testing {

inline std::string ctSlice(int number, int size = 160) {
  using namespace dicomtest;
  const auto ds = [](const std::string& v) { return padded(v, "DS"); };
  std::string pixels;
  pixels.reserve(static_cast<std::size_t>(size * size) * 2);
  const double c = size / 2.0, shift = 0.003 * (number % 8);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double dx = (x - c) / size, dy = (y - c) / size;
      auto inside = [&](double cx, double cy, double rx, double ry) {
        const double u = (dx - cx) / rx, v = (dy - cy) / ry;
        return u * u + v * v <= 1.0;
      };
      int hu = -1000;                                          // air
      if (y > size * 0.86 && y < size * 0.9) hu = 200;         // the table
      if (inside(0, 0, 0.44, 0.33)) hu = 40;                   // soft tissue
      if (inside(-0.19, -0.02, 0.12 + shift, 0.2)) hu = -820;  // lungs
      if (inside(0.19, -0.02, 0.12 + shift, 0.2)) hu = -820;
      if (inside(0, 0.22, 0.045, 0.045)) hu = 700;                          // spine
      if (inside(0.03, 0.02, 0.08, 0.09)) hu = 60;                          // heart
      if (inside(0, 0, 0.44, 0.33) && !inside(0, 0, 0.42, 0.31)) hu = 300;  // ribs as a ring
      const auto stored = static_cast<std::uint16_t>(hu + 1024 + ((x * 7 + y * 13 + number) % 17));
      pixels += le16(stored);
    }
  }
  const std::string inst = std::to_string(number);
  const std::string comment(180, 'x');
  fileBuilder b;
  b.text(imageTypeTag, "CS", "ORIGINAL\\PRIMARY\\AXIAL")
      .text(sopClassUIDTag, "UI", "1.2.840.10008.5.1.4.1.1.2")
      .text(sopInstanceUIDTag, "UI", "1.2.826.0.1.3680043.10.9." + inst)
      .text(modalityTag, "CS", "CT")
      .text(studyDescriptionTag, "LO", "CHEST CT")
      .text(seriesDescriptionTag, "LO", "Thorax 1.0 mm")
      .add(sequence(referencedStudySequenceTag,
                    {item(explicitElement(referencedSOPClassUIDTag, "UI", padded("1.2.840.10008.3.1.2.3.1", "UI")))}))
      .text(patientNameTag, "PN", "ZHANG^WEI")
      .text(patientIDTag, "LO", "P-00042")
      .text(sliceThicknessTag, "DS", "1.0")
      .text(studyInstanceUIDTag, "UI", "1.2.826.0.1.3680043.10.7")
      .text(seriesInstanceUIDTag, "UI", "1.2.826.0.1.3680043.10.8")
      .text(instanceNumberTag, "IS", inst)
      .text(imageCommentsTag, "LT", "Generated phantom slice " + inst + "\n" + comment);
  b.greyImage(static_cast<std::uint16_t>(size), static_cast<std::uint16_t>(size), 16, 12)
      .add(explicitElement(dicomcore::windowCenterTag, "DS", ds("40")))
      .add(explicitElement(dicomcore::windowWidthTag, "DS", ds("400")))
      .add(explicitElement(dicomcore::rescaleInterceptTag, "DS", ds("-1024")))
      .add(explicitElement(dicomcore::rescaleSlopeTag, "DS", ds("1")));
  b.add(explicitElement(dicomcore::pixelDataTag, "OW", pixels));
  return b.build();
}

// count slices "IM0001.dcm"... in dir/study, and answers their paths.
inline std::vector<std::string> writeCtStudy(const dicomtest::tempFolder& dir, int count) {
  std::vector<std::string> paths;
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "study/IM%04d.dcm", i);
    paths.push_back(dir.write(name, ctSlice(i)));
  }
  return paths;
}

}  // namespace selvane::testing
