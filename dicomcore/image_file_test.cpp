// PreviewImageFile on whole files: dispatch by photometric interpretation and transfer syntax, and
// golden renderings of files that DCMTK's own tools made from known gradients.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dicomcore/dicomcore.h"
#include "document.h"
#include "compressed_fixtures.h"
#include "image_fixtures.h"
#include "raster_checks.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

// Two 8-bit pixels under a window of centre 128 and width 256, which maps each value onto itself;
// MONOCHROME2 expects 40 and 200, and MONOCHROME1 expects 255 − 40 = 215 and 255 − 200 = 55.
attributes grey8(std::string_view photometric) {
  auto a = imageAttributes(photometric, 1, 2, 1, 8, 8, 7, 0);
  a[0x7FE00010] = bytes({40, 200});
  a[0x00281050] = ds("128");
  a[0x00281051] = ds("256");
  return a;
}

// One interleaved three-sample pixel; the fourth byte only pads the value to an even length.
attributes color8(std::string_view photometric) {
  auto a = imageAttributes(photometric, 1, 1, 3, 8, 8, 7, 0);
  a[0x00280006] = us(0);
  a[0x7FE00010] = bytes({100, 50, 200, 0});
  return a;
}

TEST(PreviewImageFile, DispatchesOnPhotometricInterpretation) {
  const tempFolder dir;
  struct dispatchCase {
    const char* name;
    std::string file;
    int channels;
    std::vector<std::uint8_t> pixels;
    std::string error;
  };
  // RGB samples pass through with alpha 255; YBR_FULL converts Y 100, Cb 50, Cr 200 and clamps
  // blue from below 0 to 0. The JPEG 2000 file gets the compressed-format message with only Bits
  // Allocated set, so that syntax is refused before the structure is checked.
  const dispatchCase cases[] = {
      {"MONOCHROME2", makeFile(grey8("MONOCHROME2")), 1, {40, 200}, ""},
      {"MONOCHROME1", makeFile(grey8("MONOCHROME1")), 1, {215, 55}, ""},
      {"RGB", makeFile(color8("RGB")), 4, {100, 50, 200, 255}, ""},
      {"YBR_FULL", makeFile(color8("YBR_FULL")), 4, {201, 75, 0, 255}, ""},
      {"YBR_FULL_422 reaches the monochrome renderer",
       makeFile(color8("YBR_FULL_422")),
       0,
       {},
       "快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"},
      {"RLE decodes to the same grey raster",
       fileBuilder(rleLossless)
           .us(0x00280002, 1)
           .text(0x00280004, "CS", "MONOCHROME2")
           .us(0x00280010, 1)
           .us(0x00280011, 2)
           .us(0x00280100, 8)
           .us(0x00280101, 8)
           .us(0x00280102, 7)
           .us(0x00280103, 0)
           .text(0x00281050, "DS", "128")
           .text(0x00281051, "DS", "256")
           .add(encapsulatedPixelData({rleHeader(1, {64}) + std::string("\x01\x28\xC8\0", 4)}))
           .build(),
       1,
       {40, 200},
       ""},
      {"JPEG 2000 multi-component",
       fileBuilder("1.2.840.10008.1.2.4.92")
           .us(0x00280002, 1)
           .text(0x00280004, "CS", "MONOCHROME2")
           .us(0x00280010, 1)
           .us(0x00280011, 2)
           .us(0x00280100, 8)
           .add(encapsulatedPixelData({std::string(64, '\0')}))
           .build(),
       0,
       {},
       "此压缩格式暂不支持图像预览；仍可查看和修改 Tag，导出保留原像素"},
  };
  // n gives each case its own file name in the shared folder.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRaster(PreviewImageFile(dir.write("f" + std::to_string(n++) + ".dcm", c.file)), c.channels, c.pixels,
                 c.error);
  }
}

TEST(PreviewImageFile, ImplicitFileAndReaderErrors) {
  const tempFolder dir;
  // Implicit VR: the display attributes take their text VR from the dictionary.
  const std::string implicitFile = fileBuilder(implicitLE)
                                       .us(0x00280002, 1)
                                       .text(0x00280004, "CS", "MONOCHROME2")
                                       .us(0x00280010, 1)
                                       .us(0x00280011, 2)
                                       .us(0x00280100, 16)
                                       .us(0x00280101, 16)
                                       .us(0x00280102, 15)
                                       .us(0x00280103, 1)
                                       .text(0x00281050, "DS", "0")
                                       .text(0x00281051, "DS", "256")
                                       .text(0x00281052, "DS", "-10")
                                       .add(implicitElement(0x7FE00010, le16(0xFFFF) + le16(200)))
                                       .build();
  // Signed 0xFFFF is −1, and the intercept makes it −11; centre 0 and width 256 add 128, giving
  // 117, while 200 − 10 + 128 = 318 clamps to 255.
  const auto raster = PreviewImageFile(dir.write("implicit.dcm", implicitFile));
  ASSERT_TRUE(raster) << raster.error().message;
  EXPECT_EQ(raster->Pixels, (std::vector<std::uint8_t>{117, 255}));

  // The reader's own message reaches the caller unchanged.
  for (const std::string& path : {dir.file("missing.dcm"), dir.write("short.dcm", "DICM")}) {
    SCOPED_TRACE(path);
    // The expected message comes from readDocument on the same path: one path does not exist and
    // the other is only four bytes long.
    const auto read = readDocument(path);
    ASSERT_FALSE(read.doc);
    const auto preview = PreviewImageFile(path);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message, read.doc.error().message);
  }
}

// Output is silenced and the raw std::system status is returned; tests require 0, so a missing
// tool fails rather than skips.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A 64 × 16 gradient of 12-bit values 0 to 1023, written by dump2dcm with intercept −200 and a
// window that maps modality values 0 to 255 onto themselves.
TEST(PreviewImageFile, GoldenMonochromeFromDcmtk) {
  const tempFolder dir;
  std::string raw;
  // The values 0 to 1023 are written as little-endian words to the raw file that the dump names
  // after "OW =".
  for (int v = 0; v < 16 * 64; ++v) raw += le16(static_cast<std::uint16_t>(v));
  const std::string rawPath = dir.write("gradient.raw", raw);
  const std::string dump =
      "(0002,0001) OB 00\\01\n(0002,0002) UI [1.2.840.10008.5.1.4.1.1.7]\n(0002,0003) UI [1.2.3.4]\n"
      "(0002,0010) UI [1.2.840.10008.1.2.1]\n(0008,0016) UI [1.2.840.10008.5.1.4.1.1.7]\n"
      "(0008,0018) UI [1.2.3.4]\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 16\n"
      "(0028,0011) US 64\n(0028,0100) US 16\n(0028,0101) US 12\n(0028,0102) US 11\n(0028,0103) US 0\n"
      "(0028,1050) DS [128]\n(0028,1051) DS [256]\n(0028,1052) DS [-200]\n(0028,1053) DS [1]\n"
      "(7fe0,0010) OW =" +
      rawPath + "\n";
  const std::string dumpPath = dir.write("gradient.dump", dump);
  const std::string out = dir.file("gradient.dcm");
  // Paths are single-quoted for the shell.
  ASSERT_EQ(run("dump2dcm '" + dumpPath + "' '" + out + "'"), 0) << "dump2dcm failed";

  const auto raster = PreviewImageFile(out);
  ASSERT_TRUE(raster) << raster.error().message;
  EXPECT_EQ(raster->Width, 64);
  EXPECT_EQ(raster->Height, 16);
  std::vector<std::uint8_t> expected;
  expected.reserve(16 * 64);
  // Slope 1, intercept −200 and an identity window turn v into v − 200 clamped, so the first 201
  // values are black and 455 onward are white.
  for (int v = 0; v < 16 * 64; ++v) expected.push_back(static_cast<std::uint8_t>(std::clamp(v - 200, 0, 255)));
  EXPECT_EQ(raster->Pixels, expected);
}

// A 5 × 3 24-bit BMP (rows bottom-up, BGR, rows padded to 4 bytes) turned into RGB by img2dcm.
TEST(PreviewImageFile, GoldenColorFromDcmtk) {
  const tempFolder dir;
  // rowBytes = (15 + 3) / 4 × 4 = 16, one padding byte per row.
  constexpr int w = 5, h = 3, rowBytes = (w * 3 + 3) / 4 * 4;
  const auto rgbAt = [](int x, int y) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(60 * y + 10),
                                     static_cast<std::uint8_t>(255 - 40 * x)};
  };
  std::string pixels;
  // Rows are written bottom-up, y = 2 first, and each pixel is written as blue, green, red.
  for (int y = h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < w; ++x) {
      const auto p = rgbAt(x, y);
      row += {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])};
    }
    row.resize(rowBytes, '\0');
    pixels += row;
  }
  const auto size = static_cast<std::uint32_t>(pixels.size());
  // 54 is the 14-byte file header plus the 40-byte info header, used as the pixel offset and added
  // to the file size.
  std::string bmp = "BM" + le32(54 + size) + le32(0) + le32(54);
  bmp += le32(40) + le32(w) + le32(h) + le16(1) + le16(24) + le32(0) + le32(size) + le32(2835) + le32(2835) + le32(0) +
         le32(0);
  bmp += pixels;
  const std::string in = dir.write("gradient.bmp", bmp);
  const std::string out = dir.file("gradient.dcm");
  ASSERT_EQ(run("img2dcm -i BMP '" + in + "' '" + out + "'"), 0) << "img2dcm failed";

  const auto raster = PreviewImageFile(out);
  ASSERT_TRUE(raster) << raster.error().message;
  ASSERT_EQ(raster->Channels, 4);
  std::vector<std::uint8_t> expected;
  // The expected raster is top-down RGB with alpha 255.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto p = rgbAt(x, y);
      expected.insert(expected.end(), {p[0], p[1], p[2], 255});
    }
  }
  EXPECT_EQ(raster->Pixels, expected);
}

}  // namespace
}  // namespace dicomcore
