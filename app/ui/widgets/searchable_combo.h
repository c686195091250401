// The combo box whose choices typing searches; only a pick changes the bound value.
#pragma once

#include <string>
#include <vector>

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace selvane::ui {

// A combo box over choice texts that can be searched: typing offers the choices that contain the
// typed text anywhere, in any case. The bound value changes only by a pick from the list; the
// arrow keys open the offers and never step to a choice. Enter on typed text goes on to the window
// with the text kept (a dialog refuses it), Escape puts the bound text back and goes on (a dialog
// closes), and leaving the box puts it back too. To a screen reader it is named by its label, and
// its first child is the list of what typing offers now.
class SearchableCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit SearchableCombo(const QString& accessibleLabel, QWidget* parent = nullptr);
  // The choices as they are now and the bound text, which need not be one of them.
  void sync(const std::vector<std::string>& choices, const std::string& bound);
  // What typing offers now, in choice order.
  QStringList offered() const;
  // Whether the box shows its bound text, not text being typed.
  bool showsBound() const;
 signals:
  // A choice was picked: its position in the choices of the last sync and its text.
  void picked(int index, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showBound();
  // Opens the offers for the text typed, or all of them, with none taken.
  void offer();
  QStringList items_;
  QString bound_;
};

}  // namespace selvane::ui
