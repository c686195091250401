#include "ui/widgets/alert_label.h"

#include <utility>

#include <QAccessible>
#include <QFont>
#include <QHideEvent>
#include <QLabel>
#include <QLatin1String>
#include <QObject>
#include <QShowEvent>
#include <QString>
#include <QWidget>

#include "ui/accessibility/accessible_factory.h"
#include "ui/accessibility/alert_accessible.h"

namespace selvane::ui {

namespace {

QAccessibleInterface* alertAccessibleOf(const QString& className, QObject* object) {
  if (className == QLatin1String(AlertLabel::staticMetaObject.className())) {
    return new alertAccessible(static_cast<AlertLabel*>(object));
  }
  return nullptr;
}

}  // namespace

AlertLabel::AlertLabel(int pixelSize, QWidget* parent) : QLabel(parent) {
  installAccessibleFactory(alertAccessibleOf);
  if (pixelSize > 0) {
    QFont f = font();
    f.setPixelSize(pixelSize);
    setFont(f);
  }
  setTextFormat(Qt::PlainText);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setFocusPolicy(Qt::StrongFocus);  // a message can be gone back to with Tab
}

void AlertLabel::setMessage(const QString& message) {
  if (message == text()) return;
  setText(message);
  if (!message.isEmpty()) announce();
}

void AlertLabel::announce() {
  if (isVisible()) {
    alert(false);
  } else {
    pending_ = true;
  }
}

void AlertLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  if (std::exchange(pending_, false)) alert(true);
}

void AlertLabel::hideEvent(QHideEvent* event) {
  QLabel::hideEvent(event);
  pending_ = false;
}

void AlertLabel::alert(bool shownNow) {
  if (text().isEmpty()) return;
  QAccessibleEvent name(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  // AT-SPI has no alert event: a screen reader speaks a notification when it comes to be shown, so
  // a new text in a shown one is told as showing again. A widget being shown has told it already.
  if (!shownNow) {
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  }
  QAccessibleEvent raised(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&raised);
}

}  // namespace selvane::ui
