// The holder that lets a widget enter from below, fading in.
#pragma once

#include <QResizeEvent>
#include <QSize>
#include <QVariantAnimation>
#include <QWidget>

namespace selvane::ui {

// Holds one widget and lets it enter: from `offset` pixels lower and transparent into place over
// `ms` milliseconds, eased out, each time play() is called. The content fades through an opacity
// effect that it carries only while it enters.
class EnterTransition : public QWidget {
  Q_OBJECT
 public:
  EnterTransition(QWidget* content, int offset, int ms, QWidget* parent = nullptr);
  void play();
  QWidget* content() const { return content_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place(qreal progress);
  QWidget* content_;
  int offset_;
  QVariantAnimation animation_;
};

}  // namespace selvane::ui
