// A dialog over a translucent backdrop covering the window; a click on the backdrop or Escape asks
// to close it when it allows that. While it is shown the keyboard stays in it.
#pragma once

#include <optional>

#include <QColor>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPaintEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QSize>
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
  // Whether it closes itself (a question): the backdrop does not close it, and Escape gives only
  // the question's own escape answer.
  bool asksOnly() const { return closesItself_; }

  // Shows it with the keyboard inside: on the content's own choice (a field it focuses when shown,
  // or where the focus was when the dialog last closed), else on its first Tab stop. `opener` is
  // the control that gets the focus back when it closes.
  void open(QWidget* opener);
  // Whether the focus is on it or inside it.
  bool holdsFocus() const;
  QWidget* opener() const { return opener_; }
 signals:
  void closeRequested();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab stays among the dialog's own stops: what lies under the backdrop is out of reach.
  bool focusNextPrevChild(bool next) override;

 private:
  void placePanel();
  QFrame* panel_;
  ScreenWidget* content_;
  bool closesItself_;
  QColor backdrop_;
  std::optional<QSize> size_;
  QPointer<QWidget> opener_;
};

}  // namespace selvane::ui
