// A message the user must hear as it comes: an AlertLabel is told to a screen reader as a
// notification each time its text comes or changes.
#pragma once

#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QString>
#include <QWidget>

namespace selvane::ui {

// A message the user must hear when it comes (an error, a refusal, an outcome): a screen reader
// meets it as a notification named by its text, and is told each time it shows with a text or its
// text changes while shown. The text can be selected, and Tab reaches it.
class AlertLabel : public QLabel {
  Q_OBJECT
 public:
  // A pixel size of 0 leaves the font to the style sheet.
  explicit AlertLabel(int pixelSize, QWidget* parent = nullptr);
  // A new non-empty message is announced.
  void setMessage(const QString& message);
  // Announces the message now, or when it is next shown while hidden.
  void announce();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void alert(bool shownNow);
  bool pending_ = false;
};

}  // namespace selvane::ui
