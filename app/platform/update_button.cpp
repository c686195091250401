/*
 * Keeps a hidden tool button that sync() shows while an update is offered, labels with the version
 * and spins by redrawing a rotated icon pixmap on each animation tick; clicks go to the service's
 * window when one is given.
 */
#include "platform/update_button.h"

#include <QPainter>
#include <QTransform>
#include <QVariantAnimation>

#include "platform/update_service.h"

namespace selvane {

UpdateButton::UpdateButton(updateService* service, QIcon icon, QWidget* parent)
    : QToolButton(parent), icon_(std::move(icon)) {
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setAutoRaise(true);
  setIconSize(QSize(14, 14));
  spin_ = new QVariantAnimation(this);
  spin_->setStartValue(0.0);
  spin_->setEndValue(360.0);
  spin_->setDuration(1400);
  // A loop count of -1 repeats the 0 to 360 degree turn, one turn per 1.4 seconds, until stop().
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { paintRotated(v.toReal()); });
  // Gives the button its unrotated icon before the animation first runs.
  paintRotated(0);
  if (service) connect(this, &QToolButton::clicked, service, [service, this] { service->showUpdateWindow(); });
  setVisible(false);
}

QString UpdateButton::labelFor(const std::string& version) {
  QString label = QStringLiteral("发现新版本");
  if (!version.empty()) label += QStringLiteral(" v") + QString::fromStdString(version);
  return label;
}

void UpdateButton::sync(bool available, const std::string& version) {
  const QString label = labelFor(version);
  if (text() != label) {
    setText(label);
    setToolTip(label);
  }
  // isHidden() equal to available means the visibility is wrong, so setVisible runs only on a
  // change.
  if (available == isHidden()) setVisible(available);
  if (available && spin_->state() != QAbstractAnimation::Running) spin_->start();
  if (!available && spin_->state() == QAbstractAnimation::Running) spin_->stop();
}

void UpdateButton::paintRotated(qreal degrees) {
  if (icon_.isNull()) return;
  const qreal ratio = devicePixelRatioF();
  const QSize size = iconSize();
  QPixmap source = icon_.pixmap(size, ratio);
  QPixmap out(source.size());
  out.setDevicePixelRatio(source.devicePixelRatio());
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // out carries the source's device pixel ratio, so the painter works in logical pixels and a 14
  // by 14 icon turns about (7, 7) at any screen scale.
  const QPointF centre(size.width() / 2.0, size.height() / 2.0);
  painter.translate(centre);
  painter.rotate(degrees);
  painter.translate(-centre);
  painter.drawPixmap(0, 0, source);
  painter.end();
  setIcon(QIcon(out));
}

}  // namespace selvane
