// A dialog over a translucent backdrop covering the window; a click on the backdrop or Escape asks
// to close it when it allows that.
#pragma once

#include <QFrame>
#include <QWidget>

#include "ui/screen.h"

namespace selvane::ui {

class DialogOverlay : public QWidget {
  Q_OBJECT
 public:
  // Takes the content into its panel.
  DialogOverlay(ScreenWidget* content, bool closesItself, QWidget* parent);
  QFrame* panel() const { return panel_; }
  ScreenWidget* content() const { return content_; }
 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  QFrame* panel_;
  ScreenWidget* content_;
  bool closesItself_;
};

}  // namespace selvane::ui
