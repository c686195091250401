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
#include <QTimer>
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
  QLabel::setVisible(false);        // nothing to say yet
}

void AlertLabel::setVisible(bool visible) {
  wanted_ = visible;
  QLabel::setVisible(visible && !text().isEmpty());
}

void AlertLabel::setMessage(const QString& message) {
  if (message == text()) return;
  setTextQuietly(message);
  if (!message.isEmpty()) announce();
}

void AlertLabel::setTextQuietly(const QString& message) {
  if (message != text()) setText(message);
  // Shown by its text, so that its showing tells the new one; hidden before it is empty.
  if (isHidden() != (!wanted_ || message.isEmpty())) QLabel::setVisible(wanted_ && !message.isEmpty());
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
  justShown_ = true;
  QTimer::singleShot(0, this, [this] { justShown_ = false; });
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
  // a new text in a shown one is told as showing again. A widget shown in this turn has told it
  // already (the reader asks for its name after the turn), and the new name of what holds the
  // keyboard is spoken as it changes.
  const bool toldByShowing = std::exchange(justShown_, false);
  if (!shownNow && !toldByShowing && !hasFocus()) {
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  }
  QAccessibleEvent raised(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&raised);
}

}  // namespace selvane::ui
