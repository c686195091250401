/*
 * Tests the image preview pipeline: renderMonochrome on in-memory documents built from attribute
 * maps, the firstDecimal parser, the windowValue function, and PreviewImageFile on whole files
 * written to a temporary folder. Each renderMonochrome case runs through expectRender, which
 * builds a document, renders it and compares either a one-channel raster or an error message. Many
 * refusal cases break two rules at once, so the expected message shows which check runs first. The
 * golden tests shell out to DCMTK's dump2dcm and img2dcm, so those tools must be runnable for them
 * to pass.
 */
#include "image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compressed_fixtures.h"
#include "dicomcore/dicomcore.h"
#include "document.h"
#include "image_fixtures.h"
#include "raster_checks.h"
#include "tags.h"
#include "test_files.h"

namespace dicomcore {
namespace {

using namespace dicomtest;

// A 1-row, 16-bit unsigned MONOCHROME2 image holding the given stored words.
attributes mono16(const std::vector<std::uint16_t>& pixels, std::uint16_t stored = 16, std::uint16_t highBit = 15,
                  std::uint16_t representation = 0) {
  // One row whose width is the number of words given, one sample per pixel, 16 bits allocated;
  // stored bits, high bit and representation default to a plain unsigned 16-bit layout.
  auto a = imageAttributes("MONOCHROME2", 1, static_cast<std::uint16_t>(pixels.size()), 1, 16, stored, highBit,
                           representation);
  a[pixelDataTag] = words(pixels);
  return a;
}

// A window under which LINEAR maps every modality value 0 to 255 onto itself.
void identityWindow(attributes& a) {
  // With LINEAR, c' = 127.5 and w' = 255, so ((x − 127.5) / 255 + 0.5) × 255 reduces to x; for
  // example, 77 renders as 77.
  a[windowCenterTag] = ds("128");
  a[windowWidthTag] = ds("256");
}

struct renderCase {
  const char* name;
  attributes attrs;
  // A non-empty error selects the failure branch of expectRaster, so every case sets exactly one
  // of the two.
  std::vector<std::uint8_t> expected;  // empty when an error is expected
  std::string error;
};

// Every render is checked as a single-channel raster, since renderMonochrome only produces grey
// output.
void expectRender(const renderCase& c) {
  SCOPED_TRACE(c.name);
  expectRaster(renderMonochrome(makeDocument(c.attrs)), 1, c.expected, c.error);
}

TEST(MonochromeRendering, WindowRescaleAndInversion) {
  // Modality values are 1064 − 1024 = 40, −1024 and 976; centre 40 gives c' 39.5 and w' 399, so 40
  // maps to (0.5 / 399 + 0.5) × 255 ≈ 127.8, which rounds to 128, and the other two lie beyond the
  // thresholds −160 and 239.
  const auto worked = [](std::string_view photometric) {
    auto a = mono16({1064, 0, 2000});
    a[photometricTag] = cs(photometric);
    a[windowCenterTag] = ds("40");
    a[windowWidthTag] = ds("400");
    a[rescaleSlopeTag] = ds("1");
    a[rescaleInterceptTag] = ds("-1024");
    return a;
  };
  // MONOCHROME1 renders 255 − v; an explicit Presentation LUT Shape overrides that, with IDENTITY
  // giving the MONOCHROME2 output and INVERSE the inverted one, whatever the photometric
  // interpretation.
  const renderCase cases[] = {
      {"worked example", worked("MONOCHROME2"), {128, 0, 255}, ""},
      {"MONOCHROME1 inverts", worked("MONOCHROME1"), {127, 255, 0}, ""},
      {"MONOCHROME1 with IDENTITY",
       with(worked("MONOCHROME1"), [](auto& a) { a[presentationShapeTag] = cs("IDENTITY"); }),
       {128, 0, 255},
       ""},
      {"MONOCHROME2 with INVERSE",
       with(worked("MONOCHROME2"), [](auto& a) { a[presentationShapeTag] = cs("INVERSE"); }),
       {127, 255, 0},
       ""},
      {"MONOCHROME2 with IDENTITY",
       with(worked("MONOCHROME2"), [](auto& a) { a[presentationShapeTag] = cs("IDENTITY"); }),
       {128, 0, 255},
       ""},
      {"unknown shape",
       with(worked("MONOCHROME2"), [](auto& a) { a[presentationShapeTag] = cs("LOG"); }),
       {},
       "暂不支持此 Presentation LUT 显示方式"},
      {"slope and intercept",
       with(mono16({10, 20, 30}),
            [](auto& a) {
              // 10 × 2.5 + 50 = 75, 20 gives 100 and 30 gives 125; the leading '+' on the
              // intercept must parse.
              identityWindow(a);
              a[rescaleSlopeTag] = ds("2.5");
              a[rescaleInterceptTag] = ds("+50");
            }),
       {75, 100, 125},
       ""},
      {"multi-valued window uses the first values",
       with(mono16({40, 60}),
            [](auto& a) {
              // Only centre 40 and width 1 are used; at width 1 the thresholds coincide at 39.5,
              // so both 40 and 60 are above them and render white.
              a[windowCenterTag] = ds("40\\60");
              a[windowWidthTag] = ds("1\\500");
            }),
       {255, 255},
       ""},
      {"LINEAR at width 1 is a threshold",
       with(mono16({99, 100, 101}),
            [](auto& a) {
              // With w' = 0 and c' = 99.5, values up to 99.5 render black and anything above
              // renders white.
              a[windowCenterTag] = ds("100");
              a[windowWidthTag] = ds("1");
            }),
       {0, 255, 255},
       ""},
      {"LINEAR_EXACT",
       with(mono16({100, 50, 150, 0}),
            [](auto& a) {
              // LINEAR_EXACT computes ((x − c) / w + 0.5) × 255 without the half-unit offsets: 100
              // gives 127.5, which rounds up to 128; 50 gives 0; 150 gives 255; and 0 is clamped
              // to 0.
              a[windowCenterTag] = ds("100");
              a[windowWidthTag] = ds("100");
              a[voiFunctionTag] = cs("LINEAR_EXACT");
            }),
       {128, 0, 255, 0},
       ""},
      {"LINEAR_EXACT below width 1",
       with(mono16({100, 101}),
            [](auto& a) {
              // LINEAR_EXACT accepts a width below 1 as long as it is positive: 101 gives (1 / 0.5
              // + 0.5) × 255, which clamps to 255.
              a[windowCenterTag] = ds("100");
              a[windowWidthTag] = ds("0.5");
              a[voiFunctionTag] = cs("LINEAR_EXACT");
            }),
       {128, 255},
       ""},
      {"SIGMOID",
       with(mono16({100, 0, 200}),
            [](auto& a) {
              // 255 / (1 + e^(−4(x − c) / w)) gives 127.5 at the centre, which rounds to 128; at 0
              // and 200 the exponent is ±8, giving about 0.09 and 254.9.
              a[windowCenterTag] = ds("100");
              a[windowWidthTag] = ds("50");
              a[voiFunctionTag] = cs("SIGMOID");
            }),
       {128, 0, 255},
       ""},
      {"window attributes with a non-text VR count as missing",
       with(mono16({100, 300}),
            [](auto& a) {
              // Ignored windows fall back to the automatic one: 100 and 300 give width 201 and
              // centre 200.5, so 100 sits at the lower threshold and renders black, while 300 sits
              // at the upper one and renders white.
              a[windowCenterTag] = {"UN", "40"};
              a[windowWidthTag] = {"UN", "10"};
            }),
       {0, 255},
       ""},
  };
  for (const auto& c : cases) expectRender(c);
}

TEST(MonochromeRendering, StoredValueExtraction) {
  // Shift is High Bit − Bits Stored + 1 and the mask keeps Bits Stored bits: with 12 stored and
  // High Bit 15, 0x0640 and 0x064F both shift down to 0x064 = 100.
  const renderCase cases[] = {
      // High Bit 15 with 12 stored bits: the low four bits are not part of the value.
      {"12 bits stored high in the word",
       with(mono16({0x0640, 0x064F, 0x0FF0}, 12, 15), identityWindow),
       {100, 100, 255},
       ""},
      {"bits above High Bit are ignored", with(mono16({0xF064, 0x0064}, 12, 11), identityWindow), {100, 100}, ""},
      {"signed 12 bits are sign-extended",
       with(mono16({0x0FFF, 0x0800, 0x07FF}, 12, 11, 1),
            [](auto& a) {
              // Sign-extended 12-bit values are −1, −2048 and 2047; after the intercept of 101
              // they become 100, −1947 (clamped to 0) and 2148 (clamped to 255).
              identityWindow(a);
              a[rescaleInterceptTag] = ds("101");
            }),
       {100, 0, 255},
       ""},
      {"8 bits allocated",
       with(imageAttributes("MONOCHROME2", 1, 3, 1, 8, 8, 7, 0),
            [](auto& a) {
              a[pixelDataTag] = bytes({0, 77, 255});
              identityWindow(a);
            }),
       {0, 77, 255},
       ""},
      {"signed 8 bits",
       with(imageAttributes("MONOCHROME2", 1, 2, 1, 8, 8, 7, 1),
            [](auto& a) {
              // One-byte signed words: 0xFF is −1 and 0x80 is −128, so an intercept of 128 renders
              // them as 127 and 0.
              a[pixelDataTag] = bytes({0xFF, 0x80});
              identityWindow(a);
              a[rescaleInterceptTag] = ds("128");
            }),
       {127, 0},
       ""},
      {"only the first frame is drawn",
       with(imageAttributes("MONOCHROME2", 1, 2, 1, 16, 16, 15, 0),
            [](auto& a) {
              // Four words hold two frames of two pixels; only the first two are read, so frame
              // size comes from rows × columns and not from the data length.
              a[pixelDataTag] = words({10, 20, 200, 250});
              a[framesTag] = {"IS", "2 "};
              identityWindow(a);
            }),
       {10, 20},
       ""},
      {"rows and columns are in row-major order",
       with(imageAttributes("MONOCHROME2", 2, 3, 1, 8, 8, 7, 0),
            [](auto& a) {
              // Two rows of three pixels come out in stored order, so the raster is row-major with
              // no transposition.
              a[pixelDataTag] = bytes({1, 2, 3, 4, 5, 6});
              identityWindow(a);
            }),
       {1, 2, 3, 4, 5, 6},
       ""},
  };
  for (const auto& c : cases) expectRender(c);
}

TEST(MonochromeRendering, PaddingAndAutomaticWindow) {
  const renderCase cases[] = {
      // 12-bit values 100 to 300: width 201, centre 200.5, LINEAR even when SIGMOID is named.
      {"automatic window",
       with(mono16({100, 200, 300, 4095}, 12, 11),
            [](auto& a) {
              // Padding 4095 is left out of the min/max, so the window spans 100 to 300; a SIGMOID
              // name is accepted but the automatic window still uses LINEAR, putting 200 at 127.5,
              // which rounds to 128.
              a[voiFunctionTag] = cs("SIGMOID");
              a[paddingValueTag] = us(4095);
            }),
       {0, 128, 255, 0},
       ""},
      {"automatic window after a negative slope",
       with(mono16({100, 200, 300}, 12, 11), [](auto& a) { a[rescaleSlopeTag] = ds("-1"); }),
       {255, 128, 0},
       ""},
      {"padding stays 0 when inverted",
       with(mono16({0, 50, 300}),
            [](auto& a) {
              // 50 inverts to 205 and 300 clamps to 255 and then inverts to 0, while the padding
              // pixel 0 is drawn after inversion and stays 0.
              identityWindow(a);
              a[photometricTag] = cs("MONOCHROME1");
              a[paddingValueTag] = us(0);
            }),
       {0, 205, 0},
       ""},
      {"padding range in either order",
       with(mono16({9, 10, 15, 20, 21}),
            [](auto& a) {
              // A limit below the value still forms the range 10 to 20, with both ends included.
              identityWindow(a);
              a[paddingValueTag] = us(20);
              a[paddingLimitTag] = us(10);
            }),
       {9, 0, 0, 0, 21},
       ""},
      {"signed padding value 0xFFFF is -1",
       with(mono16({0xFFFF, 0x0005}, 16, 15, 1),
            [](auto& a) {
              // The padding word is read with the image's own signed layout, so 0xFFFF means −1
              // and matches the first pixel; 5 + 10 renders as 15.
              identityWindow(a);
              a[rescaleInterceptTag] = ds("10");
              a[paddingValueTag] = us(0xFFFF);
            }),
       {0, 15},
       ""},
      {"padding compares stored values, not rescaled ones",
       with(mono16({5, 6}),
            [](auto& a) {
              // Stored 5 and 6 become 105 and 106 only after rescale, and the padding value 105
              // matches neither stored value.
              identityWindow(a);
              a[rescaleInterceptTag] = ds("100");
              a[paddingValueTag] = us(105);
            }),
       {105, 106},
       ""},
      {"every pixel padding renders black",
       with(mono16({7, 7, 7}),
            [](auto& a) {
              // With no window and no unpadded values there is nothing to derive an automatic
              // window from, yet the render succeeds with every pixel 0, MONOCHROME1 included.
              a[paddingValueTag] = us(7);
              a[photometricTag] = cs("MONOCHROME1");
            }),
       {0, 0, 0},
       ""},
      {"padding value not 2 bytes",
       with(mono16({1}),
            [](auto& a) {
              // A 4-byte value under the US VR is refused; the length is checked, not only the VR.
              a[paddingValueTag] = {"US", le32(1)};
            }),
       {},
       "像素填充值无效"},
      {"range limit not 2 bytes",
       with(mono16({1}),
            [](auto& a) {
              // A range limit needs a padding value; the reverse pairing is refused.
              a[paddingValueTag] = us(1);
              a[paddingLimitTag] = {"OB", le32(7)};
            }),
       {},
       "像素填充值无效"},
      {"range limit alone",
       with(mono16({1}), [](auto& a) { a[paddingLimitTag] = us(1); }),
       {},
       "像素填充值范围缺少起始值"},
  };
  for (const auto& c : cases) expectRender(c);
}

// Errors listed in the order the renderer checks them; a case named "X before Y" breaks both rules
// and expects X's message.
TEST(MonochromeRendering, RefusedInputsInCheckOrder) {
  const auto base = [] {
    auto a = mono16({1, 2});
    identityWindow(a);
    return a;
  };
  std::vector<renderCase> cases = {
      {"YBR_FULL_422",
       with(base(), [](auto& a) { a[photometricTag] = cs("YBR_FULL_422"); }),
       {},
       "快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"},
      {"no photometric interpretation",
       with(base(), [](auto& a) { a.erase(photometricTag); }),
       {},
       "快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"},
      {"photometric before structure",
       with(base(),
            [](auto& a) {
              // Photometric interpretation is checked before the structure tags, so a missing Rows
              // still gives the photometric error.
              a[photometricTag] = cs("PALETTE COLOR");
              a.erase(rowsTag);
            }),
       {},
       "快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"},
      {"missing rows", with(base(), [](auto& a) { a.erase(rowsTag); }), {}, "缺少有效的图像结构标签"},
      {"4-byte Bits Allocated",
       with(base(),
            [](auto& a) {
              // Bits Allocated must be exactly 2 bytes, so a 4-byte UL value holding 16 counts as
              // missing.
              a[bitsAllocatedTag] = {"UL", le32(16)};
            }),
       {},
       "缺少有效的图像结构标签"},
      {"pixel representation missing",
       with(base(), [](auto& a) { a.erase(pixelRepresentationTag); }),
       {},
       "缺少有效的图像结构标签"},
      {"samples 3", with(base(), [](auto& a) { a[samplesTag] = us(3); }), {}, "快速预览暂不支持此像素编码"},
      {"bits allocated 12",
       with(base(), [](auto& a) { a[bitsAllocatedTag] = us(12); }),
       {},
       "快速预览暂不支持此像素编码"},
      {"bits stored 0", with(base(), [](auto& a) { a[bitsStoredTag] = us(0); }), {}, "快速预览暂不支持此像素编码"},
      {"bits stored above allocated",
       with(base(), [](auto& a) { a[bitsStoredTag] = us(17); }),
       {},
       "快速预览暂不支持此像素编码"},
      {"high bit below bits stored - 1",
       with(base(),
            [](auto& a) {
              a[bitsStoredTag] = us(12);
              a[highBitTag] = us(10);
            }),
       {},
       "快速预览暂不支持此像素编码"},
      {"high bit at bits allocated",
       with(base(),
            [](auto& a) {
              a[bitsStoredTag] = us(12);
              a[highBitTag] = us(16);
            }),
       {},
       "快速预览暂不支持此像素编码"},
      {"pixel representation 2",
       with(base(), [](auto& a) { a[pixelRepresentationTag] = us(2); }),
       {},
       "快速预览暂不支持此像素编码"},
      {"encoding before size",
       with(base(),
            [](auto& a) {
              // The encoding check precedes the size check, so a 12-bit allocation wins over zero
              // rows.
              a[rowsTag] = us(0);
              a[bitsAllocatedTag] = us(12);
            }),
       {},
       "快速预览暂不支持此像素编码"},
      {"zero rows", with(base(), [](auto& a) { a[rowsTag] = us(0); }), {}, "图像尺寸超出快速预览范围"},
      {"8193 columns", with(base(), [](auto& a) { a[columnsTag] = us(8193); }), {}, "图像尺寸超出快速预览范围"},
      {"more than 16,777,216 pixels",
       with(base(),
            [](auto& a) {
              // 4097 × 4096 = 16,781,312, which exceeds the 16,777,216-pixel cap even though both
              // sides are within 8192.
              a[rowsTag] = us(4097);
              a[columnsTag] = us(4096);
            }),
       {},
       "图像尺寸超出快速预览范围"},
      {"size before pixel data",
       with(base(),
            [](auto& a) {
              // Size is checked before pixel data is looked up, so an oversized image with no data
              // gets the size error.
              a[columnsTag] = us(9000);
              a.erase(pixelDataTag);
            }),
       {},
       "图像尺寸超出快速预览范围"},
      {"pixel data one byte short",
       with(base(),
            [](auto& a) {
              // Two 16-bit pixels need 4 bytes; 3 is one byte short.
              a[pixelDataTag] = {"OB", std::string(3, '\0')};
            }),
       {},
       "像素数据不完整"},
      {"pixel data missing", with(base(), [](auto& a) { a.erase(pixelDataTag); }), {}, "像素数据不完整"},
      {"slope 0", with(base(), [](auto& a) { a[rescaleSlopeTag] = ds("0"); }), {}, "Rescale Slope 无效"},
      {"slope text", with(base(), [](auto& a) { a[rescaleSlopeTag] = ds("abc"); }), {}, "Rescale Slope 无效"},
      {"intercept text", with(base(), [](auto& a) { a[rescaleInterceptTag] = ds("abc"); }), {}, "图像显示参数无效"},
      {"slope before intercept",
       with(base(),
            [](auto& a) {
              // −0 is treated as a zero slope; the slope error is reported before the unparsable
              // intercept is reached.
              a[rescaleSlopeTag] = ds("-0");
              a[rescaleInterceptTag] = ds("x");
            }),
       {},
       "Rescale Slope 无效"},
      {"intercept before padding",
       with(base(),
            [](auto& a) {
              // 1e999 overflows a double, so the intercept error is reported before the lone range
              // limit would be.
              a[rescaleInterceptTag] = ds("1e999");
              a[paddingLimitTag] = us(1);
            }),
       {},
       "图像显示参数无效"},
      {"padding before window pairing",
       with(base(),
            [](auto& a) {
              // The lone range limit is reported before the unpaired window centre would be.
              a[paddingLimitTag] = us(1);
              a.erase(windowWidthTag);
            }),
       {},
       "像素填充值范围缺少起始值"},
      {"centre without width", with(base(), [](auto& a) { a.erase(windowWidthTag); }), {}, "窗宽与窗位必须成对存在"},
      {"width without centre", with(base(), [](auto& a) { a.erase(windowCenterTag); }), {}, "窗宽与窗位必须成对存在"},
      {"centre infinite", with(base(), [](auto& a) { a[windowCenterTag] = ds("inf"); }), {}, "图像显示参数无效"},
      {"width starting with a backslash",
       with(base(), [](auto& a) { a[windowWidthTag] = ds("\\400"); }),
       {},
       "图像显示参数无效"},
      {"unknown VOI function",
       with(base(), [](auto& a) { a[voiFunctionTag] = cs("LOG"); }),
       {},
       "暂不支持此 VOI LUT 显示函数"},
      {"unknown VOI function without a window",
       with(base(),
            [](auto& a) {
              a.erase(windowCenterTag);
              a.erase(windowWidthTag);
              a[voiFunctionTag] = cs("LOG");
            }),
       {},
       "暂不支持此 VOI LUT 显示函数"},
      {"width 0 with LINEAR_EXACT",
       with(base(),
            [](auto& a) {
              // LINEAR_EXACT and SIGMOID need a width above 0, while LINEAR needs at least 1.
              a[windowWidthTag] = ds("0");
              a[voiFunctionTag] = cs("LINEAR_EXACT");
            }),
       {},
       "窗宽无效"},
      {"negative width with SIGMOID",
       with(base(),
            [](auto& a) {
              // A negative width is refused even though the same width could still evaluate under
              // the sigmoid formula.
              a[windowWidthTag] = ds("-5");
              a[voiFunctionTag] = cs("SIGMOID");
            }),
       {},
       "窗宽无效"},
      {"LINEAR below width 1", with(base(), [](auto& a) { a[windowWidthTag] = ds("0.5"); }), {}, "窗宽无效"},
      {"rescale overflow while rendering",
       with(base(), [](auto& a) { a[rescaleSlopeTag] = ds("1e308"); }),
       {},
       "像素显示变换超出有效范围"},
      {"rescale overflow in the automatic window",
       with(base(),
            [](auto& a) {
              // With no window the automatic one is computed, and 2 × 1e308 overflows there,
              // before the unknown shape LOG would be reported.
              a.erase(windowCenterTag);
              a.erase(windowWidthTag);
              a[rescaleSlopeTag] = ds("1e308");
              a[presentationShapeTag] = cs("LOG");
            }),
       {},
       "像素显示变换超出有效范围"},
      {"automatic window too wide",
       with(mono16({0, 2}),
            [](auto& a) {
              // Rescaled values are −1.7e308 and about 1.7e308, so max − min + 1 overflows to
              // infinity while each endpoint stays finite.
              a[rescaleSlopeTag] = ds("1.7e308");
              a[rescaleInterceptTag] = ds("-1.7e308");
            }),
       {},
       "自动窗宽窗位超出有效范围"},
      {"a padded pixel never overflows",
       with(mono16({1, 2}),
            [](auto& a) {
              // Both pixels fall in the padding range 1 to 2, so the overflowing slope is never
              // applied to them.
              identityWindow(a);
              a[rescaleSlopeTag] = ds("1e308");
              a[paddingValueTag] = us(2);
              a[paddingLimitTag] = us(1);
            }),
       {0, 0},
       ""},
  };
  // A LUT or functional-group sequence is refused whatever else the file holds.
  for (const tagNumber t : {0x00283000u, 0x00283010u, 0x20500010u, 0x52009229u, 0x52009230u}) {
    // The sequence is refused even with an empty value, so presence alone decides.
    cases.push_back({"sequence present",
                     with(base(),
                          [t](auto& a) {
                            a[t] = {"SQ", ""};
                          }),
                     {},
                     "此图像含 LUT 或增强功能组，暂不支持图像预览；仍可查看标签"});
  }
  cases.push_back({"sequence before structure",
                   with(base(),
                        [](auto& a) {
                          // Any VR counts, UN included, and this check runs before the structure
                          // tags are read.
                          a[0x00283010] = {"UN", "x"};
                          a.erase(rowsTag);
                        }),
                   {},
                   "此图像含 LUT 或增强功能组，暂不支持图像预览；仍可查看标签"});
  for (const auto& c : cases) expectRender(c);
}

// Large images map each stored value once through a table; small ones map pixel by pixel.
// Both must draw the same pixels, signed values, padding and inversion included.
TEST(MonochromeRendering, TableAndPixelPathsAgree) {
  // 70000 pixels go through the table path and the first 1000 through the pixel-by-pixel path; the
  // seeded generator makes every run identical.
  std::vector<std::uint16_t> pixels(70000);
  std::uint32_t seed = 12345;
  for (auto& p : pixels) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<std::uint16_t>(seed >> 16);
  }
  // Read as a signed 16-bit value, 0xFFFF is −1 and matches the padding value set below.
  pixels[3] = 0xFFFF;  // padding
  for (const char* function : {"LINEAR", "SIGMOID", "LINEAR_EXACT"}) {
    SCOPED_TRACE(function);
    const auto image = [&](std::size_t count) {
      auto a = mono16(std::vector<std::uint16_t>(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count)),
                      16, 15, 1);
      a[photometricTag] = cs("MONOCHROME1");
      a[voiFunctionTag] = cs(function);
      a[windowCenterTag] = ds("-300");
      a[windowWidthTag] = ds("20000");
      a[rescaleSlopeTag] = ds("0.75");
      a[rescaleInterceptTag] = ds("-12.5");
      a[paddingValueTag] = us(0xFFFF);
      return a;
    };
    // The same attributes are used at both sizes, so any difference in the first 1000 pixels comes
    // from the path taken.
    const auto large = renderMonochrome(makeDocument(image(pixels.size())));
    const auto small = renderMonochrome(makeDocument(image(1000)));
    ASSERT_TRUE(large && small);
    EXPECT_EQ(large->Pixels[3], 0);
    // The small raster is compared against the start of the large one, which holds the same first
    // 1000 pixels.
    EXPECT_TRUE(std::equal(small->Pixels.begin(), small->Pixels.end(), large->Pixels.begin()));
  }
  // An overflowing value is an error on the table path too, but only when a pixel has it.
  auto a = mono16(pixels);
  a[windowCenterTag] = ds("0");
  a[windowWidthTag] = ds("10");
  // 40000 × 1e305 overflows, but 100 × 1e305 does not; the remaining pixels are 0, so the render
  // fails only when such a value is actually present.
  a[rescaleSlopeTag] = ds("1e305");
  pixels.assign(70000, 0);
  pixels[0] = 40000;
  a[pixelDataTag] = words(pixels);
  EXPECT_EQ(renderMonochrome(makeDocument(a)).error().message, "像素显示变换超出有效范围");
  pixels[0] = 100;
  a[pixelDataTag] = words(pixels);
  EXPECT_TRUE(renderMonochrome(makeDocument(a)));
}

TEST(FirstDecimal, Parsing) {
  struct decimalCase {
    std::string text;
    std::optional<double> value;  // nothing: "图像显示参数无效"
  };
  // Empty text returns the fallback 7, but whitespace-only text fails; an empty first value before
  // a backslash fails too, as do hex floats, doubled signs and inner spaces.
  const decimalCase cases[] = {
      {"", 7},      {"1.5", 1.5},  {" -2e3 ", -2000}, {"+4", 4},   {"40\\60", 40}, {".5", 0.5},   {"\t3\n", 3},
      {"\\40", {}}, {"abc", {}},   {"1.5x", {}},      {"inf", {}}, {"nan", {}},    {"1e400", {}}, {"+-1", {}},
      {"++1", {}},  {"0x1p3", {}}, {"1 2", {}},       {" ", {}},   {"-", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = firstDecimal(c.text, 7);
    if (c.value) {
      ASSERT_TRUE(v);
      EXPECT_EQ(*v, *c.value);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message, "图像显示参数无效");
    }
  }
}

TEST(WindowValue, FunctionsAtTheirEdges) {
  // Extreme inputs show that subtracting or dividing to infinity still lands on 0 or 255 rather
  // than failing.
  constexpr double big = std::numeric_limits<double>::max();
  struct windowCase {
    voiFunction function;
    double x, c, w;
    int expected;
  };
  // For c = 40, w = 400 the thresholds are 39.5 ∓ 199.5; at the upper one the formula gives
  // exactly 255, and just above it the output stays 255.
  const windowCase cases[] = {
      // LINEAR: thresholds at c' ∓ w'/2 with c' = c − 0.5, w' = w − 1.
      {voiFunction::linear, 39.5 - 199.5, 40, 400, 0},
      {voiFunction::linear, 39.5 + 199.5, 40, 400, 255},
      {voiFunction::linear, 39.5 + 199.5 + 1e-9, 40, 400, 255},
      {voiFunction::linear, 99.5, 100, 1, 0},
      {voiFunction::linear, 99.500001, 100, 1, 255},
      {voiFunction::linear, -big, big, 1, 0},
      {voiFunction::linearExact, 0, 0, 1e-300, 128},
      {voiFunction::linearExact, big, -big, 1, 255},
      {voiFunction::linearExact, -big, big, 1, 0},
      {voiFunction::sigmoid, 10, 10, 3, 128},
      {voiFunction::sigmoid, big, -big, 1e-300, 255},
      {voiFunction::sigmoid, -big, big, 1e-300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.function) << " x=" << c.x);
    EXPECT_EQ(windowValue(c.function, c.x, c.c, c.w), c.expected);
  }
}

// ---- PreviewImageFile on whole files ----------------------------------------------------------------
// Dispatch by photometric interpretation and transfer syntax, and golden renderings of files that
// DCMTK's own tools made from known gradients.

attributes grey8(std::string_view photometric) {
  // One row of two 8-bit pixels under an identity window, so MONOCHROME2 returns 40 and 200 and
  // MONOCHROME1 returns 215 and 55.
  auto a = imageAttributes(photometric, 1, 2, 1, 8, 8, 7, 0);
  a[pixelDataTag] = bytes({40, 200});
  a[windowCenterTag] = ds("128");
  a[windowWidthTag] = ds("256");
  return a;
}

// A single interleaved RGB or YBR pixel; the trailing zero byte keeps the value at an even length.
attributes color8(std::string_view photometric) {
  auto a = imageAttributes(photometric, 1, 1, 3, 8, 8, 7, 0);
  a[planarTag] = us(0);
  a[pixelDataTag] = bytes({100, 50, 200, 0});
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
  // YBR_FULL turns Y 100, Cb 50, Cr 200 into RGB and clamps, with blue falling below 0; the JPEG
  // 2000 file gives the compressed-format message before its incomplete structure tags are
  // noticed.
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
           .greyImage(1, 2, 8, 8)
           .text(windowCenterTag, "DS", "128")
           .text(windowWidthTag, "DS", "256")
           .add(encapsulatedPixelData({rleHeader(1, {64}) + std::string("\x01\x28\xC8\0", 4)}))
           .build(),
       1,
       {40, 200},
       ""},
      {"JPEG 2000 multi-component",
       fileBuilder("1.2.840.10008.1.2.4.92")
           .us(samplesTag, 1)
           .text(photometricTag, "CS", "MONOCHROME2")
           .us(rowsTag, 1)
           .us(columnsTag, 2)
           .us(bitsAllocatedTag, 8)
           .add(encapsulatedPixelData({std::string(64, '\0')}))
           .build(),
       0,
       {},
       "此压缩格式暂不支持图像预览；仍可查看和修改 Tag，导出保留原像素"},
  };
  // n gives each case a distinct file name inside the one folder.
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
                                       .greyImage(1, 2, 16, 16, 1)
                                       .text(windowCenterTag, "DS", "0")
                                       .text(windowWidthTag, "DS", "256")
                                       .text(rescaleInterceptTag, "DS", "-10")
                                       .add(implicitElement(pixelDataTag, le16(0xFFFF) + le16(200)))
                                       .build();
  // Signed 0xFFFF is −1; minus 10 is −11, and centre 0 with width 256 adds 128, giving 117; 200 −
  // 10 + 128 = 318 clamps to 255.
  const auto raster = PreviewImageFile(dir.write("implicit.dcm", implicitFile));
  ASSERT_TRUE(raster) << raster.error().message;
  EXPECT_EQ(raster->Pixels, (std::vector<std::uint8_t>{117, 255}));

  // The reader's own message reaches the caller unchanged.
  for (const std::string& path : {dir.file("missing.dcm"), dir.write("short.dcm", "DICM")}) {
    SCOPED_TRACE(path);
    const auto read = readDocument(path);
    ASSERT_FALSE(read.doc);
    const auto preview = PreviewImageFile(path);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message, read.doc.error().message);
  }
}

// Output is discarded and the raw std::system status is returned; the tests require 0, so a
// missing tool fails the test rather than skipping it.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A 64 × 16 gradient of 12-bit values 0 to 1023, written by dump2dcm with intercept −200 and a
// window that maps modality values 0 to 255 onto themselves.
TEST(PreviewImageFile, GoldenMonochromeFromDcmtk) {
  const tempFolder dir;
  std::string raw;
  // The values 0 to 1023 are written as little-endian words to the raw file named after "OW =" in
  // the dump.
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
  ASSERT_EQ(run("dump2dcm '" + dumpPath + "' '" + out + "'"), 0) << "dump2dcm failed";

  const auto raster = PreviewImageFile(out);
  ASSERT_TRUE(raster) << raster.error().message;
  EXPECT_EQ(raster->Width, 64);
  EXPECT_EQ(raster->Height, 16);
  std::vector<std::uint8_t> expected;
  expected.reserve(16 * 64);
  // With slope 1, intercept −200 and an identity window, pixel v renders as v − 200 clamped, so
  // values 0 to 200 are black and 455 onward are white.
  for (int v = 0; v < 16 * 64; ++v) expected.push_back(static_cast<std::uint8_t>(std::clamp(v - 200, 0, 255)));
  EXPECT_EQ(raster->Pixels, expected);
}

// A 5 × 3 24-bit BMP (rows bottom-up, BGR, rows padded to 4 bytes) turned into RGB by img2dcm.
TEST(PreviewImageFile, GoldenColorFromDcmtk) {
  const tempFolder dir;
  // Each row is 15 bytes of BGR, rounded up to 16.
  constexpr int w = 5, h = 3, rowBytes = (w * 3 + 3) / 4 * 4;
  const auto rgbAt = [](int x, int y) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(60 * y + 10),
                                     static_cast<std::uint8_t>(255 - 40 * x)};
  };
  std::string pixels;
  // BMP stores the bottom row first, so y runs from h − 1 down to 0 and each pixel is written blue
  // first.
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
  // 54 is the 14-byte file header plus the 40-byte info header; it is both the pixel data offset
  // and the size added to the file length.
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
  // The expected raster is top-down RGB with alpha 255, so img2dcm's reordering and the preview's
  // channel expansion are both checked.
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
