#include "color.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document.h"
#include "image_fixtures.h"
#include "raster_checks.h"
#include "tags.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

attributes color(std::string_view photometric, std::uint16_t rows, std::uint16_t columns, std::uint16_t allocated,
                 std::uint16_t stored, std::uint16_t highBit, std::uint16_t planar, attribute pixels) {
  auto a = imageAttributes(photometric, rows, columns, 3, allocated, stored, highBit, 0);
  a[planarTag] = us(planar);
  a[pixelDataTag] = std::move(pixels);
  return a;
}

attributes rgb8(const std::vector<std::uint8_t>& samples, std::uint16_t columns = 1) {
  return color("RGB", 1, columns, 8, 8, 7, 0, bytes(samples));
}

struct colorCase {
  const char* name;
  attributes attrs;
  std::vector<std::uint8_t> expected;  // RGBA; empty when an error is expected
  std::string error;
};

TEST(ColorRendering, Table) {
  const colorCase cases[] = {
      {"8-bit RGB", rgb8({10, 20, 30}), {10, 20, 30, 255}, ""},
      {"interleaved pixels in order", rgb8({1, 2, 3, 4, 5, 6}, 2), {1, 2, 3, 255, 4, 5, 6, 255}, ""},
      {"16-bit RGB with 12 stored bits",
       color("RGB", 1, 2, 16, 12, 11, 0, words({4095, 2048, 0, 0xF000 | 4095, 1, 2})),
       {255, 128, 0, 255, 255, 0, 0, 255},
       ""},
      {"stored bits high in the word",
       color("RGB", 1, 1, 16, 8, 15, 0, words({0xFF00, 0x80FF, 0x0000})),
       {255, 128, 0, 255},
       ""},
      {"one stored bit", color("RGB", 1, 1, 8, 1, 0, 0, bytes({1, 0, 0xFF})), {255, 0, 255, 255}, ""},
      {"planar configuration 1",
       color("RGB", 1, 2, 8, 8, 7, 1, bytes({10, 11, 20, 21, 30, 31})),
       {10, 20, 30, 255, 11, 21, 31, 255},
       ""},
      {"planar 16-bit",
       color("RGB", 1, 2, 16, 16, 15, 1, words({0, 0xFFFF, 0x8000, 0, 0xFFFF, 0x8000})),
       {0, 128, 255, 255, 255, 0, 128, 255},
       ""},
      {"YBR_FULL mid grey", color("YBR_FULL", 1, 1, 8, 8, 7, 0, bytes({128, 128, 128})), {128, 128, 128, 255}, ""},
      {"YBR_FULL clamps", color("YBR_FULL", 1, 1, 8, 8, 7, 0, bytes({255, 128, 255})), {255, 164, 255, 255}, ""},
      // R = 100 + 1.402·72, G = 100 + 0.344136·78 − 0.714136·72, B = 100 − 1.772·78.
      {"YBR_FULL conversion", color("YBR_FULL", 1, 1, 8, 8, 7, 0, bytes({100, 50, 200})), {201, 75, 0, 255}, ""},
      {"YBR_FULL planar",
       color("YBR_FULL", 1, 2, 8, 8, 7, 1, bytes({128, 100, 128, 50, 128, 200})),
       {128, 128, 128, 255, 201, 75, 0, 255},
       ""},
      {"further frames ignored", rgb8({1, 2, 3, 9, 9, 9}), {1, 2, 3, 255}, ""},
      {"missing planar configuration",
       with(rgb8({1, 2, 3}), [](auto& a) { a.erase(planarTag); }),
       {},
       "缺少有效的图像结构标签"},
      {"missing rows", with(rgb8({1, 2, 3}), [](auto& a) { a.erase(rowsTag); }), {}, "缺少有效的图像结构标签"},
      {"size before encoding",
       with(rgb8({1, 2, 3}),
            [](auto& a) {
              a[rowsTag] = us(9000);
              a[columnsTag] = us(10);
              a[bitsAllocatedTag] = us(12);
              a[pixelRepresentationTag] = us(1);
            }),
       {},
       "图像尺寸超出快速预览范围"},
      {"zero columns", with(rgb8({1, 2, 3}), [](auto& a) { a[columnsTag] = us(0); }), {}, "图像尺寸超出快速预览范围"},
      {"signed samples",
       with(rgb8({1, 2, 3}), [](auto& a) { a[pixelRepresentationTag] = us(1); }),
       {},
       "快速预览暂不支持此彩色像素编码；仍可查看 Tag"},
      {"one sample",
       with(rgb8({1, 2, 3}), [](auto& a) { a[samplesTag] = us(1); }),
       {},
       "快速预览暂不支持此彩色像素编码；仍可查看 Tag"},
      {"planar configuration 2",
       with(rgb8({1, 2, 3}), [](auto& a) { a[planarTag] = us(2); }),
       {},
       "快速预览暂不支持此彩色像素编码；仍可查看 Tag"},
      {"high bit outside the word",
       with(rgb8({1, 2, 3}), [](auto& a) { a[highBitTag] = us(8); }),
       {},
       "快速预览暂不支持此彩色像素编码；仍可查看 Tag"},
      {"bits allocated 32",
       with(rgb8({1, 2, 3}), [](auto& a) { a[bitsAllocatedTag] = us(32); }),
       {},
       "快速预览暂不支持此彩色像素编码；仍可查看 Tag"},
      {"one byte short", rgb8({1, 2}), {}, "彩色像素数据不完整"},
      {"16-bit one byte short",
       color("RGB", 1, 1, 16, 16, 15, 0, {"OB", std::string(5, '\0')}),
       {},
       "彩色像素数据不完整"},
      {"no pixel data", with(rgb8({1, 2, 3}), [](auto& a) { a.erase(pixelDataTag); }), {}, "彩色像素数据不完整"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRaster(renderColor(makeDocument(c.attrs)), 4, c.expected, c.error);
  }
}

TEST(ColorRendering, GeometryOfTheRaster) {
  std::vector<std::uint8_t> samples;
  for (int k = 0; k < 6; ++k) samples.insert(samples.end(), {static_cast<std::uint8_t>(k), 0, 0});
  auto a = color("RGB", 2, 3, 8, 8, 7, 0, bytes(samples));
  const auto raster = renderColor(makeDocument(a));
  ASSERT_TRUE(raster);
  EXPECT_EQ(raster->Width, 3);
  EXPECT_EQ(raster->Height, 2);
  ASSERT_EQ(raster->Pixels.size(), 24u);
  for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(raster->Pixels[4 * k], k);
}

}  // namespace
}  // namespace dicomcore
