// A flat button that holds a layout of its own children.
#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace selvane::ui {

// A plain button holding a layout of its own children (texts, icons).
QPushButton* plainButton(const QString& accessibleLabel, QWidget* parent = nullptr);

}  // namespace selvane::ui
