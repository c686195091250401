// The filters installed once over every event the application delivers.
#pragma once

#include <QCoreApplication>
#include <QPointer>

namespace selvane::ui {

// Installs one filter of this kind over every event the application delivers, once however often
// asked (the widgets that need it ask as they are made, so that tests without the program's start
// have it too). The filter is made with the application as its parent.
template <class applicationFilter>
void installOnApplication() {
  static QPointer<applicationFilter> installed;
  if (installed || !qApp) return;
  installed = new applicationFilter(qApp);
  qApp->installEventFilter(installed);
}

}  // namespace selvane::ui
