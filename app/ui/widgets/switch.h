// The on/off switch of a list row.
#pragma once

#include <QAbstractButton>
#include <QPaintEvent>
#include <QSize>
#include <QString>
#include <QWidget>

namespace selvane::ui {

// The on/off switch of a list row: a checkable button drawn as a track and a knob. clicked(bool)
// is the user's toggle; sync() sets the state without a signal.
class Switch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Switch(const QString& accessibleLabel, QWidget* parent = nullptr);
  void sync(bool on);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace selvane::ui
