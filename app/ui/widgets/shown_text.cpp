/*
 * Sets the text of a label, a line edit or a plain-text box only when it differs from what is
 * shown; the plain-text box is filled with its own signals blocked.
 */
#include "ui/widgets/shown_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>

namespace selvane::ui {

void showText(QLabel* label, const QString& value) {
  if (label->text() != value) label->setText(value);
}

void showText(QLineEdit* input, const QString& value) {
  if (input->text() != value) input->setText(value);
}

void showText(QPlainTextEdit* box, const QString& value) {
  if (box->toPlainText() == value) return;
  const QSignalBlocker quiet(box);
  box->setPlainText(value);
}

}  // namespace selvane::ui
