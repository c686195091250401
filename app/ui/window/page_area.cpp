/*
 * Keeps one screen per slot and shows the slot the workspace picks. `sync` hands the workspace to
 * every screen, using `syncHidden` for the ones not chosen, and then swaps which screen is shown.
 * When the page key changes while the area is visible, a snapshot of the old screen fades out and
 * rises in `leaving_`. Meanwhile the new screen fades in and slides up over 220 ms, with `enter_`
 * calling `place` as progress goes from 0 to 1. A resize places the screens again at the current
 * progress.
 */
#include "ui/window/page_area.h"

#include <array>
#include <cmath>

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include "ui/screen.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// Any enum value not listed falls back to the files slot.
PageArea::slot pageSlot(workspacePage page) {
  switch (page) {
    case workspacePage::files: return PageArea::files;
    case workspacePage::rules: return PageArea::rules;
    case workspacePage::preview: return PageArea::previewPage;
    case workspacePage::results: return PageArea::results;
  }
  return PageArea::files;
}

}  // namespace

PageArea::PageArea(QWidget* parent) : QWidget(parent), leaving_(new QLabel(this)) {
  setObjectName(QStringLiteral("pageArea"));
  setMinimumSize(0, 0);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  leaving_->hide();
  leaving_->setAttribute(Qt::WA_TransparentForMouseEvents);
  enter_.setStartValue(0.0);
  enter_.setEndValue(1.0);
  enter_.setDuration(220);
  enter_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&enter_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { place(v.toReal()); });
  connect(&enter_, &QVariantAnimation::finished, this, [this] { place(1.0); });
}

void PageArea::setScreen(slot which, ScreenWidget* screen) {
  if (screens_[which] == screen) return;
  // Forgets `shown_` before the delete, so a later `sync` never hides or grabs a deleted screen.
  if (shown_ == screens_[which]) shown_ = nullptr;
  delete screens_[which];
  screens_[which] = screen;
  if (screen) {
    screen->setParent(this);
    screen->hide();
  }
}

void PageArea::sync(const Workspace& w) {
  // With no scan the welcome screen wins whatever the page is. Otherwise the single viewer takes
  // precedence over the page.
  const slot which = !w.scan ? welcome : w.singleViewer ? singleViewer : pageSlot(w.page);
  ScreenWidget* next = screens_[which];
  for (ScreenWidget* other : screens_) {
    if (other && other != next) other->syncHidden(w);
  }
  if (next) next->sync(w);

  const QString key =
      QStringLiteral("workspace-page-%1-single-%2").arg(static_cast<int>(w.page)).arg(w.singleViewer ? "true" : "false");
  // The key depends only on page and viewer mode. For example, losing the scan while on the same
  // page switches to welcome at once, with no replay.
  const bool replay = key != key_;
  key_ = key;
  if (next == shown_ && !replay) return;

  // The old screen is grabbed before it is hidden, and only when the area is on screen, so the
  // snapshot shows what the user last saw.
  if (replay && shown_ && isVisible()) {
    leaving_->setPixmap(shown_->grab());
    leaving_->resize(shown_->size());
    leaving_->show();
    leaving_->raise();
  }
  if (shown_ && shown_ != next) shown_->hide();
  shown_ = next;
  if (shown_) shown_->show();
  if (replay) {
    enter_.stop();
    enter_.start();
  }
  // Places the new screen at progress 0 (10 px low, transparent) right away, so it never flashes
  // in its final spot before the first animation frame.
  place(replay ? 0.0 : 1.0);
}

void PageArea::resizeEvent(QResizeEvent*) { place(animating() ? enter_.currentValue().toReal() : 1.0); }

void PageArea::place(qreal progress) {
  const QRect content = rect().adjusted(26, 20, -26, -16);
  const bool done = progress >= 1.0;
  if (shown_) {
    // The offset is `lround(10 * (1 - progress))`. At progress 0 it is 10 px, at 0.5 it is 5 px,
    // and at 1 it is 0.
    shown_->setGeometry(content.translated(0, static_cast<int>(std::lround(10 * (1 - progress)))));
    if (done) {
      // Once the animation is done the opacity effect is dropped, so an idle screen paints without
      // it.
      shown_->setGraphicsEffect(nullptr);
    } else {
      auto* fade = qobject_cast<QGraphicsOpacityEffect*>(shown_->graphicsEffect());
      if (!fade) {
        fade = new QGraphicsOpacityEffect(shown_);
        shown_->setGraphicsEffect(fade);
      }
      fade->setOpacity(progress);
    }
  }
  if (done) {
    leaving_->hide();
    leaving_->setGraphicsEffect(nullptr);
    leaving_->clear();
  } else if (leaving_->isVisible()) {
    // The snapshot rises by up to 6 px while its opacity falls from 1 to 0, the reverse of the
    // entering screen.
    leaving_->move(content.topLeft() - QPoint(0, static_cast<int>(std::lround(6 * progress))));
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(leaving_->graphicsEffect());
    if (!fade) {
      fade = new QGraphicsOpacityEffect(leaving_);
      leaving_->setGraphicsEffect(fade);
    }
    fade->setOpacity(1 - progress);
  }
}

}  // namespace selvane::ui
