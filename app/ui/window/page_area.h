// The page area: the page chosen from the workspace, replayed with an enter transition whenever
// its key (page and viewer mode) changes.
#pragma once

#include <array>

#include <QAbstractAnimation>
#include <QLabel>
#include <QResizeEvent>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "ui/screen.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class PageArea : public QWidget {
  Q_OBJECT
 public:
  enum slot { welcome, files, rules, previewPage, results, singleViewer, slotCount };
  explicit PageArea(QWidget* parent);
  // Takes the screen (replacing and deleting the one in the slot).
  void setScreen(slot which, ScreenWidget* screen);
  void sync(const Workspace& w);
  const QString& key() const { return key_; }
  // The page shown, none before the first sync.
  ScreenWidget* shown() const { return shown_; }
  bool animating() const { return enter_.state() == QAbstractAnimation::Running; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place(qreal progress);
  std::array<ScreenWidget*, slotCount> screens_{};
  ScreenWidget* shown_ = nullptr;
  QLabel* leaving_;
  QString key_;
  QVariantAnimation enter_;
};

}  // namespace selvane::ui
