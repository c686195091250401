// The message strip: an information or error line under a warning icon.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/widgets/alert_label.h"
#include "ui/widgets/animated_icon.h"

namespace selvane::ui {

// MessageStrip: an information or error line with a warning icon; the text can be selected. An
// error is an alert (AlertLabel).
class MessageStrip : public QFrame {
  Q_OBJECT
 public:
  explicit MessageStrip(bool error, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;

 private:
  AnimatedIcon* icon_;
  QLabel* label_;
  AlertLabel* alert_ = nullptr;
};

}  // namespace selvane::ui
