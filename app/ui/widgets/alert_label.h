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
// meets it as a notification named by its text (or by its accessible name when one is set), and
// is told each time it shows with a text or its text changes while shown, once: a text set in the
// same turn as its showing is read with it. It is never shown empty (a notification that shows is
// spoken, with nothing to say): without a text it stays hidden, and shows when a message comes if
// it is meant to be visible. The text can be selected, and Tab reaches it.
class AlertLabel : public QLabel {
  Q_OBJECT
 public:
  // A pixel size of 0 leaves the font to the style sheet.
  explicit AlertLabel(int pixelSize, QWidget* parent = nullptr);
  // A new non-empty message is announced.
  void setMessage(const QString& message);
  // Shows the text without announcing it (coming to be shown still tells it).
  void setTextQuietly(const QString& message);
  // Announces the message now, or when it is next shown while hidden.
  void announce();
  // Whether it is meant to be shown: it is while it has a text.
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void alert(bool shownNow);
  bool pending_ = false;
  bool wanted_ = true;      // shown whenever it has a text
  bool justShown_ = false;  // came to be shown in this turn of the event loop, and told nothing since
};

}  // namespace selvane::ui
