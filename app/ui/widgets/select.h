// The select over fixed choices, its label and its choice heard by a screen reader.
#pragma once

#include <QComboBox>
#include <QString>
#include <QWidget>

namespace selvane::ui {

// A select over fixed choices. A screen reader hears its accessible label as its name and its
// current choice as its value and its text (Qt's own combo box answers the value for both on
// Linux), meets that choice as the selected item of its list, and hears a new choice the user
// makes as the text changing.
class Select : public QComboBox {
  Q_OBJECT
 public:
  explicit Select(const QString& accessibleLabel, QWidget* parent = nullptr);
  // Shows the choice at `index` (none for -1) without a signal and without announcing it.
  void sync(int index);

 private:
  void choiceChanged();
  void markChoice();
  QString announced_;
};

}  // namespace selvane::ui
