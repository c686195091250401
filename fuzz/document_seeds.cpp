// Writes the seed files of the document fuzz target into the folder given as the argument.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dicom_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: document_seeds FOLDER\n";
    return 2;
  }
  using namespace dicomtest;
  const std::string pn = explicitElement(0x00100010, "PN", "DOE^JO");
  const std::vector<std::string> seeds = {
      fileBuilder().text(0x00080005, "CS", "ISO_IR 100").text(0x00100010, "PN", "DOE^JOHN").us(0x00280010, 2).build(),
      fileBuilder(implicitLE).text(0x00100010, "PN", "DOE").add(implicitElement(0x00091010, item(implicitElement(0x00100020, "ID")) + sequenceDelimiter(), undefined)).build(),
      fileBuilder().add(explicitElement(0x00100000, "UL", le32(14))).add(pn)
          .add(sequence(0x00400275, {item(pn, false), item(sequence(0x00081111, {item(pn)}), true)}, false)).build(),
      fileBuilder(jpegBaseline).us(0x00280010, 1).add(encapsulatedPixelData({"ab", "cdef"}, std::string(4, '\0'))).build(),
      fileBuilder(rleLossless).add(encapsulatedPixelData({std::string(64, 'x')})).build(),
      fileBuilder().add(explicitElement(0x00091010, "zz", "odd")).add(explicitElement(0x00091011, "OB", "ab", std::nullopt, 7))
          .add(explicitElement(0x7FE00010, "OW", std::string(32, '\1'))).build(),
  };
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream(std::string(argv[1]) + "/seed-" + std::to_string(i) + ".dcm", std::ios::binary) << seeds[i];
  }
  return 0;
}
