// The image box (dicomImageView) and the toolkit's image of a first frame: the engine's raster
// becomes a QImage on the background task that rendered it, and the box draws it contained in
// its proportions, or the loading, error or empty text.
#pragma once

#include <QImage>
#include <QWidget>

#include "workspace/bitmap.h"
#include "workspace/workspace.h"

class QLabel;

namespace selvane::ui {

class imageBitmap final : public previewBitmap {
 public:
  explicit imageBitmap(QImage image) : image_(std::move(image)) {}
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

// Grey or RGBA raster to a QImage in the painter's own format; none for an empty raster.
QImage imageOfRaster(const PreviewRaster& raster);
bitmap toolkitBitmap(PreviewRaster raster);
// The image to draw for any bitmap (a raster kept as it is is converted here).
QImage imageOf(const previewBitmap& picture);

class DicomImageView : public QWidget {
  Q_OBJECT
 public:
  DicomImageView(const QString& accessibleLabel, QWidget* parent = nullptr);
  void sync(const imagePreviewState& state);
  void setBoxHeight(int height);
  bool showsImage() const { return !image_.isNull(); }
  QString shownText() const;
  // Where the image lands inside the box: contained, centred, proportions kept.
  QRectF imageRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bitmap shown_;
  QImage image_;
  QLabel* text_;
};

}  // namespace selvane::ui
