// The large image dialog's image area.
#pragma once

#include <QPaintEvent>
#include <QWidget>

#include "ui/image/contained_image.h"
#include "ui/screen.h"
#include "workspace/bitmap.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// The dialog's dark image area: the bitmap contained, centred and clipped, proportions kept.
class LargeImageArea final : public ContainedImage {
  Q_OBJECT
 public:
  explicit LargeImageArea(QWidget* parent = nullptr);
  void sync(const bitmap& picture) { showBitmap(picture); }

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace selvane::ui
