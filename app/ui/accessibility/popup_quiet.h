// The window kept from being told as activated again while a popup of its own holds the keyboard.
#pragma once

namespace selvane::ui {

// A window stays active while a popup of its own (a search box's offers, a row menu) holds the
// keyboard, yet the X server takes its focus away for the popup's grab and gives it back after:
// told to a screen reader, each is the window activated again ("Selvane frame."), which also
// moves the reader off the field being typed in. Installed once, however often asked, this keeps
// those two quiet; a window that really loses or gains the focus is told as before.
void keepActivationQuietUnderPopups();

}  // namespace selvane::ui
