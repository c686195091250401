// The accessibility interface factories, each installed once.
#pragma once

#include <QAccessible>

namespace selvane::ui {

// Installs a factory of accessibility interfaces once, however often it is asked (each widget's
// constructor asks, so that the factory is there before the first widget is queried).
void installAccessibleFactory(QAccessible::InterfaceFactory factory);

}  // namespace selvane::ui
