// Seeds for the image fuzz target: a windowed 16-bit image, an automatic-window signed image with
// padding, an 8-bit RGB and a planar 16-bit YBR_FULL image.
#include <fstream>
#include <string>

#include "image_input.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string folder = argv[1];
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  };
  const std::string none[8];
  std::string windowed[8] = {"1", "-1024", "40\\60", "400", "SIGMOID", "INVERSE", "", ""};
  write("windowed", imagefuzz::encode(1, {2, 2, 1, 16, 12, 15, 0, 0}, windowed, 0x3F, std::string(8, '\x40')));
  std::string padded[8] = {"0.5", "", "", "", "", "", dicomtest::le16(0xFFFF), dicomtest::le16(0xFFF0)};
  write("padded", imagefuzz::encode(0, {1, 4, 1, 16, 16, 15, 1, 0}, padded, 0xC1, "\xff\xff\x01\x00\xf0\xff\x00\x80"));
  write("rgb", imagefuzz::encode(2, {1, 2, 3, 8, 8, 7, 0, 0}, none, 0, "\x0a\x14\x1e\x28\x32\x3c"));
  write("ybr", imagefuzz::encode(3, {1, 1, 3, 16, 10, 9, 0, 1}, none, 0, std::string(6, '\x02')));
  return 0;
}
