// A dialog over a translucent backdrop covering the window; a click on the backdrop or Escape asks
// to close it when it allows that.
#pragma once

#include <optional>

#include <QFrame>
#include <QWidget>

#include "ui/screen.h"

namespace selvane::ui {

class DialogOverlay : public QWidget {
  Q_OBJECT
 public:
  // Takes the content into its panel.
  DialogOverlay(ScreenWidget* content, bool closesItself, const dialogLook& look, QWidget* parent);
  // A panel of this size, centred; none: the content's own size.
  void setPanelSize(std::optional<QSize> size);
  ScreenWidget* content() const { return content_; }
 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placePanel();
  QFrame* panel_;
  ScreenWidget* content_;
  bool closesItself_;
  QColor backdrop_;
  std::optional<QSize> size_;
};

}  // namespace selvane::ui
