/*
 * Checks the image box and the raster conversion without a window around them. The first test
 * drives one DicomImageView through its empty, image, error and loading states, reading both the
 * text it reports and the pixels grab() draws. The second feeds small hand-made rasters to
 * imageOfRaster and toolkitBitmap, including one that is a byte short.
 */
#include "ui/image/dicom_image_view.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringLiteral>
#include <gtest/gtest.h>

#include "ct_study.h"
#include "dicom_builder.h"
#include "fixture_tags.h"
#include "page_geometry.h"
#include "platform/shell.h"
#include "platform/update/update_service.h"
#include "test_files.h"
#include "test_window.h"
#include "ui/image/image_bitmap.h"
#include "ui/widgets/display_text.h"
#include "window_test.h"
#include "workspace/engine_types.h"
#include "workspace/image_preview.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

TEST(DicomImageView, DrawsContainedInItsProportionsOrItsText) {
  DicomImageView view(QStringLiteral("DICOM 首帧快速预览"));
  view.resize(200, 100);
  view.setBoxHeight(100);
  EXPECT_EQ(view.shownText(), QStringLiteral("当前文件没有图像预览；仍可查看 Tag"));
  PreviewRaster tall;
  tall.Width = 10;
  tall.Height = 40;
  tall.Pixels.assign(400, 0xff);
  // A 10 x 40 raster in a 200 x 100 box scales by 100 / 40 = 2.5 to 25 x 100, and is centred at x
  // = (200 - 25) / 2 = 87.5.
  view.sync(imagePreviewState{toolkitBitmap(tall), false, {}});
  ASSERT_TRUE(view.showsImage());
  EXPECT_EQ(view.imageRect(), QRectF(87.5, 0, 25, 100));
  const QImage drawn = view.grab().toImage();
  // Pixel (30, 50) lies left of the image, which starts at x = 87.5, so it shows the dark fill;
  // (100, 50) lies inside the white image.
  EXPECT_EQ(drawn.pixelColor(30, 50), QColor(0x12, 0x17, 0x22)) << "dark bars beside a tall image";
  EXPECT_EQ(drawn.pixelColor(100, 50), QColor(Qt::white));

  const QString failure = QStringLiteral("快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签");
  view.sync(imagePreviewState{nullptr, false, bytes(failure)});
  EXPECT_FALSE(view.showsImage());
  EXPECT_EQ(view.shownText(), failure);
  EXPECT_EQ(view.grab().toImage().pixelColor(3, 50), QColor(0xf6, 0xf8, 0xfb)) << "the light box for a text";
  // With no bitmap and no error but the loading flag set, the box shows its loading text.
  view.sync(imagePreviewState{nullptr, true, {}});
  EXPECT_EQ(view.shownText(), QStringLiteral("正在加载图像…"));
}

TEST(DicomImageView, TheRasterBecomesAnImageOfItsSizeGreyOrColour) {
  PreviewRaster grey;
  grey.Width = 3;
  grey.Height = 1;
  grey.Pixels = {0, 128, 255};
  const QImage g = imageOfRaster(grey);
  ASSERT_EQ(g.size(), QSize(3, 1));
  EXPECT_EQ(g.pixelColor(1, 0), QColor(128, 128, 128));
  PreviewRaster colour;
  colour.Width = 1;
  colour.Height = 2;
  colour.Channels = 4;
  // Two RGBA pixels, red then blue, one per row because the raster is 1 wide; dropping the last
  // byte leaves 7 of the 8 bytes needed.
  colour.Pixels = {255, 0, 0, 255, 0, 0, 255, 255};
  const QImage c = imageOfRaster(colour);
  EXPECT_EQ(c.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(c.pixelColor(0, 1), QColor(0, 0, 255));
  colour.Pixels.pop_back();
  EXPECT_TRUE(imageOfRaster(colour).isNull()) << "a short raster is no image";
  EXPECT_EQ(toolkitBitmap(colour), nullptr);
}

}  // namespace
}  // namespace selvane::ui
