/*
 * Builds a strip holding an icon and a wrapping, selectable text. An error strip's text is an
 * AlertLabel, so each new message is announced. setText sends the text to setMessage for that
 * label, or to showText for the plain label.
 */
#include "ui/widgets/message_strip.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/theme.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/shown_text.h"

namespace selvane::ui {

MessageStrip::MessageStrip(bool error, QWidget* parent) : QFrame(parent) {
  setProperty("strip", error ? "error" : "info");
  const QColor foreground = error ? QColor(0xb3, 0x47, 0x3c) : QColor(0x64, 0x7a, 0x9c);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(10);
  icon_ = new AnimatedIcon(iconName::warning, 16, foreground, this);
  if (error) {
    alert_ = new AlertLabel(0, this);  // the style sheet sizes a strip's text
    // label_ always points at the text widget, so the layout calls and text() serve both kinds of
    // strip alike.
    label_ = alert_;
  } else {
    label_ = new QLabel(this);
  }
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addWidget(label_, 1, Qt::AlignVCenter);
}

void MessageStrip::setText(const QString& t) {
  if (alert_) {
    alert_->setMessage(t);
  } else {
    showText(label_, t);
  }
}
QString MessageStrip::text() const { return label_->text(); }

}  // namespace selvane::ui
