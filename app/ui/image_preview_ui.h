// The image box (dicomImageView) and the toolkit's image of a first frame: the engine's raster
// becomes a QImage on the background task that rendered it, and the box draws it contained in
// its proportions, or the loading, error or empty text. Last, the single-file viewer's large
// image dialog (singleImageDialog).
#pragma once

#include <QImage>
#include <QWidget>

#include "ui/screen.h"
#include "workspace/bitmap.h"
#include "workspace/workspace.h"

class QLabel;

namespace selvane::ui {

// Grey or RGBA raster to a QImage in the painter's own format; none for an empty raster.
QImage imageOfRaster(const PreviewRaster& raster);
// The window's bitmap maker, called on the background task that rendered the raster: the one
// kind of bitmap the image boxes draw. None for a raster that makes no image.
bitmap toolkitBitmap(const PreviewRaster& raster);

// A box that draws one first frame contained in it: centred, proportions kept.
class ContainedImage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  bool showsImage() const { return !image_.isNull(); }
  // Where the image lands inside the box; empty without one.
  QRectF imageRect() const;

 protected:
  // Takes the bitmap and repaints when it changed. Only toolkitBitmap's are drawn: the image was
  // made on the task, and the box does no conversion of its own.
  void showBitmap(const bitmap& picture);
  // The image, smoothly scaled into imageRect().
  void drawImage(QPainter& p) const;

 private:
  bitmap shown_;
  QImage image_;
};

class DicomImageView : public ContainedImage {
  Q_OBJECT
 public:
  DicomImageView(const QString& accessibleLabel, QWidget* parent = nullptr);
  void sync(const imagePreviewState& state);
  void setBoxHeight(int height);
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QLabel* text_;
};

// ---- the large image -------------------------------------------------------------------------------

// The dialog's dark image area: the bitmap contained, centred and clipped, proportions kept.
class LargeImageArea final : public ContainedImage {
  Q_OBJECT
 public:
  explicit LargeImageArea(QWidget* parent = nullptr);
  void sync(const bitmap& picture) { showBitmap(picture); }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// The large-image dialog's content: the title, the close button and the image area.
class LargeImageDialog final : public ScreenWidget {
  Q_OBJECT
 public:
  LargeImageDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

 private:
  LargeImageArea* area_;
};

// The window's entry: open while singleImageOpen is set and the first frame has a bitmap; the
// backdrop and Escape close it. 920 x 700 on a dark panel, bounded by the window.
dialogEntry largeImageDialogEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
