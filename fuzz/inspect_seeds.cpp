// Writes seed files for the inspection fuzz target into the folder given as the argument.
#include <fstream>
#include <string>

#include "dicom_builder.h"

using namespace dicomtest;

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string dir = argv[1];
  auto write = [&](const std::string& name, const std::string& bytes) {
    // Writes exactly bytes.size() bytes, embedded NULs included.
    std::ofstream(dir + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // A sequence of two items holding even-length LO values, the second item built with the false
  // flag.
  const std::string nested = sequence(
      0x00081115, {item(explicitElement(0x00100020, "LO", "A ")), item(explicitElement(0x00100020, "LO", "B "), false)},
      false);
  // An explicit-syntax seed with a character set, the nested sequence, and an AT value that names
  // a tag.
  write("explicit.dcm", fileBuilder()
                            .text(0x00080005, "CS", "ISO_IR 100")
                            .add(nested)
                            .add(explicitElement(0x00280009, "AT", std::string("\x10\x00\x10\x00", 4)))
                            .build());
  // Implicit little endian, with pixel representation 1 set just before an element at 0x00280106
  // whose value type depends on it.
  write("implicit.dcm",
        fileBuilder(implicitLE).us(0x00280103, 1).add(implicitElement(0x00280106, std::string("\xFF\xFF", 2))).build());
  // A JPEG baseline file with a single four-byte fragment.
  write("jpeg.dcm", fileBuilder(jpegBaseline).add(encapsulatedPixelData({std::string("\xFF\xD8\xFF\xD9", 4)})).build());
  return 0;
}
