#include "ui/accessibility/accessible_factory.h"

#include <algorithm>

#include <QAccessible>

namespace selvane::ui {

void installAccessibleFactory(QAccessible::InterfaceFactory factory) {
  // Qt does not promise to list a factory once; widgets are made on the UI thread only.
  static std::vector<QAccessible::InterfaceFactory> installed;
  if (!factory || std::find(installed.begin(), installed.end(), factory) != installed.end()) return;
  installed.push_back(factory);
  QAccessible::installFactory(factory);
}

}  // namespace selvane::ui
