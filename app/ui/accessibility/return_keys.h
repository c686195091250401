// Return and Enter pressing the focused button, as Space does.
#pragma once

namespace selvane::ui {

// Return and Enter press the focused push or tool button anywhere in the application, as Space
// does and as on the rest of the desktop (Qt's buttons take them only inside a QDialog). A button
// that takes them itself (a QDialog's) keeps doing so; check boxes and switches are left alone,
// and so is every key that reaches anything but a button (a line edit's Return, a dialog's
// default action). Installed once, however often asked; the shared buttons ask as they are made.
void pressButtonsOnReturn();

}  // namespace selvane::ui
