// Files as other toolkits write them, legal or merely common, which the engine must read, list,
// edit and write back byte for byte: elements of groups 0000 and 0001 in the data set, and an
// undefined-length UN holding an implicit-VR sequence. Each is built around a patient name, so that
// a test can build the file it expects after an edit of that name.
#pragma once

#include <string>

#include "dicom_builder.h"

namespace dicomtest {

inline const char* jpegLossless = "1.2.840.10008.1.2.4.70";

// An implicit file whose data set starts with a group-0001 element holding undefined-length
// sequences nested two deep.
inline std::string groupOneFile(const std::string& patient = "DOE^JOHN") {
  const std::string leaf = implicitElement(0x00100020, padded("ID7"));
  const std::string inner = sequence(0x00081115, {item(leaf, false)}, false, true);
  const std::string outer = implicitElement(
      0x00010010, item(inner + implicitElement(0x00081150, padded("1.2", "UI")), false) + sequenceDelimiter(),
      undefined);
  return fileBuilder(implicitLE).add(outer).text(0x00080060, "CS", "CT").text(0x00100010, "PN", patient).build();
}

// An explicit file whose data set holds command elements of group 0000, group length included.
inline std::string groupZeroFile(const std::string& patient = "DOE^JOHN") {
  const std::string note = explicitElement(0x00000902, "LO", padded("KEPT"));
  return fileBuilder(explicitLE)
      .add(explicitElement(0x00000000, "UL", le32(static_cast<std::uint32_t>(note.size()))))
      .add(note)
      .text(0x00080060, "CS", "CT")
      .text(0x00100010, "PN", patient)
      .build();
}

// The contents of a private undefined-length UN as the standard encodes them: Implicit VR Little
// Endian, here a sequence nested three deep with defined values at every level and both length forms.
inline std::string implicitPrivateSequence() {
  const std::string deepest =
      implicitElement(0x00081150, padded("1.2.840", "UI")) + implicitElement(0x00081155, padded("1.2.3.9", "UI"));
  const std::string middle = sequence(0x0008114A, {item(deepest), item(deepest, false)}, true, true) +
                             implicitElement(0x0020000E, padded("1.2.3.8", "UI"));
  const std::string top = implicitElement(0x00080100, padded("CODE1")) +
                          sequence(0x00081115, {item(middle, false)}, false, true) +
                          implicitElement(0x00280010, le16(512));
  return item(top, false) + item(implicitElement(0x00080100, padded("CODE2"))) + sequenceDelimiter();
}

// An explicit-VR or encapsulated file with that UN between two ordinary elements.
inline std::string unSequenceFile(const std::string& syntax, const std::string& patient = "DOE^JOHN") {
  fileBuilder b(syntax);
  b.text(0x00080060, "CS", "CT")
      .add(explicitElement(0x00090010, "LO", padded("SELVANE PRIVATE")))
      .add(explicitElement(0x00091010, "UN", implicitPrivateSequence(), undefined))
      .text(0x00100010, "PN", patient);
  if (syntax != explicitLE) b.add(encapsulatedPixelData({"ab"}));
  return b.build();
}

}  // namespace dicomtest
