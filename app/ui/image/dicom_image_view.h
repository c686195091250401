// The image box of a file's first frame, or its loading, error or empty text.
#pragma once

#include <QPaintEvent>
#include <QString>
#include <QWidget>

#include "ui/image/contained_image.h"
#include "ui/screen.h"
#include "workspace/bitmap.h"
#include "workspace/workspace.h"

class QLabel;

namespace selvane::ui {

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

}  // namespace selvane::ui
