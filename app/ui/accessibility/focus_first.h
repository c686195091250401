// A one-line field that tells a screen reader its focus before its caret and selection.
#pragma once

class QLineEdit;

namespace selvane::ui {

// Qt tells the caret and the selection that a one-line field moves as it takes the focus by Tab
// before it tells the focus itself; a screen reader then takes the field for focused already and
// says nothing of it (neither its name, its role nor its value). The field then tells its focus
// first.
void tellFocusFirst(QLineEdit* input);

}  // namespace selvane::ui
