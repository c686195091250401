/*
 * Times a row entrance. play() restarts a clock and a 16 ms timer that repaints the list's
 * viewport until 180 ms have passed, while painters read progress() to place their rows.
 */
#include "ui/single_file/row_entrance.h"

#include <algorithm>
#include <array>

#include <QEasingCurve>
#include <QListView>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include "ui/screen.h"
#include "workspace/single_file_editor.h"

namespace selvane::ui {

rowEntrance::rowEntrance(QListView* view) : QObject(view), view_(view) {
  tick_.setInterval(16);
  connect(&tick_, &QTimer::timeout, this, [this] {
    // The tick past 180 ms stops the timer but still repaints, so the final frame is drawn at full
    // progress.
    if (!started_.isValid() || started_.elapsed() >= 180) tick_.stop();
    view_->viewport()->update();
  });
}

void rowEntrance::play() {
  started_.start();
  tick_.start();
}

qreal rowEntrance::progress() const {
  // Never played means finished, so rows draw in place.
  if (!started_.isValid()) return 1.0;
  const qreal t = std::min<qreal>(1.0, static_cast<qreal>(started_.elapsed()) / 180.0);
  return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

}  // namespace selvane::ui
