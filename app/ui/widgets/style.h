// The fonts and style-sheet properties of what the screens draw themselves.
#pragma once

#include <QFont>
#include <QVariant>
#include <QWidget>

namespace selvane::ui {

// The application's font at a pixel size and weight; monospace for paths and tags.
QFont pixelFont(int pixelSize, int weight = 400, bool monospace = false);

// Re-applies the style sheet after a property the sheet selects on has changed.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

}  // namespace selvane::ui
