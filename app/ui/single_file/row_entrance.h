// The entrance of a list's new rows, played as they first show.
#pragma once

#include <array>

#include <QElapsedTimer>
#include <QListView>
#include <QObject>
#include <QTimer>

#include "ui/screen.h"

namespace selvane::ui {

// The rows of a list enter together over 180 ms, rising from 6 px lower and fading in, each time
// the list shows other rows.
class rowEntrance final : public QObject {
  Q_OBJECT
 public:
  explicit rowEntrance(QListView* view);
  void play();
  // 0 to 1, eased.
  qreal progress() const;

 private:
  QListView* view_;
  QElapsedTimer started_;
  QTimer tick_;
};

}  // namespace selvane::ui
