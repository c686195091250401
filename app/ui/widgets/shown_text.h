// The texts that a sync sets, each only when it differs: a sync that changes nothing tells a
// screen reader nothing, and leaves a field's caret and selection where they are.
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace selvane::ui {

void showText(QLabel* label, const QString& value);
void showText(QLineEdit* input, const QString& value);
// The box's own change signal stays quiet: a value shown is not a value typed.
void showText(QPlainTextEdit* box, const QString& value);

}  // namespace selvane::ui
