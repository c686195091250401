/*
 * Turns an engine raster into a QImage and wraps it as the shared bitmap the image boxes draw. A
 * raster that fails the checks yields a null image, and so a null bitmap.
 */
#include "ui/image/image_bitmap.h"

#include <cstring>
#include <memory>
#include <utility>

#include <QImage>

#include "ui/screen.h"
#include "workspace/bitmap.h"
#include "workspace/engine_types.h"
#include "workspace/image_preview.h"
#include "workspace/single_file_viewer.h"
#include "workspace/workspace.h"

namespace selvane::ui {

QImage imageOfRaster(const PreviewRaster& raster) {
  const bool rgba = raster.Channels == 4;
  // Bytes per row: one per pixel for grey and four for RGBA, so a 3-wide grey row is 3 bytes.
  const std::size_t stride = static_cast<std::size_t>(raster.Width) * (rgba ? 4u : 1u);
  if (raster.Width <= 0 || raster.Height <= 0 || (raster.Channels != 1 && !rgba) ||
      raster.Pixels.size() < stride * static_cast<std::size_t>(raster.Height)) {
    return {};
  }
  QImage out(raster.Width, raster.Height, rgba ? QImage::Format_RGBA8888 : QImage::Format_Grayscale8);
  if (out.isNull()) return {};
  // The raster has no padding between rows; a QImage line may have some.
  for (int y = 0; y < raster.Height; ++y) {
    std::memcpy(out.scanLine(y), raster.Pixels.data() + stride * static_cast<std::size_t>(y), stride);
  }
  // Both source formats end in premultiplied ARGB32, so every image that reaches the painter is in
  // one format.
  return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bitmap toolkitBitmap(const PreviewRaster& raster) {
  QImage image = imageOfRaster(raster);
  if (image.isNull()) return nullptr;
  return std::make_shared<const imageBitmap>(std::move(image));
}

}  // namespace selvane::ui
