/*
 * Holds one content widget and places it by hand. An eased animation running from 0 to 1 drives
 * place, which lowers the content by the offset times the progress still left and fades it through
 * an opacity effect. The effect is removed once progress reaches 1.
 */
#include "ui/widgets/enter_transition.h"

#include <cmath>

#include <QAbstractAnimation>
#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QResizeEvent>
#include <QSize>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

namespace selvane::ui {

EnterTransition::EnterTransition(QWidget* content, int offset, int ms, QWidget* parent)
    : QWidget(parent), content_(content), offset_(offset) {
  content_->setParent(this);
  setSizePolicy(content_->sizePolicy());
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(ms);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toReal()); });
  connect(&animation_, &QVariantAnimation::finished, this, [this] { place(1.0); });
}

void EnterTransition::play() {
  animation_.stop();
  animation_.start();
  // Placed at progress 0 at once, so the content is already low and transparent before the first
  // animation tick.
  place(0.0);
}

QSize EnterTransition::sizeHint() const { return content_->sizeHint(); }
QSize EnterTransition::minimumSizeHint() const { return content_->minimumSizeHint(); }

void EnterTransition::resizeEvent(QResizeEvent*) {
  place(animation_.state() == QAbstractAnimation::Running ? animation_.currentValue().toReal() : 1.0);
}

void EnterTransition::place(qreal progress) {
  // With an offset of 8 and progress 0.5 the content sits 4 px down; at progress 1 it fills the
  // holder exactly.
  content_->setGeometry(rect().translated(0, static_cast<int>(std::lround(offset_ * (1 - progress)))));
  if (progress >= 1.0) {
    content_->setGraphicsEffect(nullptr);
    return;
  }
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect());
  if (!fade) {
    fade = new QGraphicsOpacityEffect(content_);
    content_->setGraphicsEffect(fade);
  }
  fade->setOpacity(progress);
}

}  // namespace selvane::ui
