// Whether the window's motions are over: the page's enter transition, every held widget's
// entrance and every list's rows' entrance. Tests wait on this before they read or picture what
// moves, never for a fixed time that a busy machine can overrun.
#pragma once

#include <QGraphicsEffect>
#include <QWidget>

#include "ui/single_file/row_entrance.h"
#include "ui/tags/tag_row_delegate.h"
#include "ui/widgets/enter_transition.h"
#include "ui/window/page_area.h"

namespace selvane::testing {

inline bool transitionsOver(const QWidget& root) {
  for (const ui::PageArea* pages : root.findChildren<ui::PageArea*>()) {
    if (pages->animating()) return false;
  }
  // A held widget fades in through an opacity effect that it carries only while it enters.
  for (const ui::EnterTransition* holder : root.findChildren<ui::EnterTransition*>()) {
    if (holder->content()->graphicsEffect()) return false;
  }
  for (const ui::rowEntrance* rows : root.findChildren<ui::rowEntrance*>()) {
    if (rows->progress() < 1.0) return false;
  }
  for (const ui::TagRowDelegate* rows : root.findChildren<ui::TagRowDelegate*>()) {
    if (rows->entering && rows->entering() < 1.0) return false;
  }
  return true;
}

}  // namespace selvane::testing
