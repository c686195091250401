// What every screen of the window is made of: a ScreenWidget brought up to date by sync(), the
// syncRequest it calls after changing the workspace, the one way a control's signal reaches a
// workspace operation, and the entry a dialog file hands to the window.
//
// A page (app/ui/files/files_page.* and the like) is a ScreenWidget subclass; the window
// takes it into its slot in MainWindow's constructor:
//   setScreen(PageArea::files, new FilesPage(w_, changed, pages_));
// A dialog exports a dialogEntry; the window takes it in its slot, one call per dialog:
//   setDialog(ruleDialog, ruleDialogEntry(w_, changed));
// with
//   dialogEntry ruleDialogEntry(Workspace& w, syncRequest changed) {
//     return {[](const Workspace& s) { return s.ruleOpen; },
//             [](Workspace& s) { s.ruleOpen = false; },
//             new RuleDialog(w, std::move(changed))};
//   }
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <QColor>
#include <QHBoxLayout>
#include <QMargins>
#include <QObject>
#include <QSize>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "workspace/workspace.h"

namespace selvane::ui {

// A screen or page: brings every child up to date from the workspace.
class ScreenWidget : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void sync(const Workspace&) {}
  // Called instead of sync while another screen is shown: a screen whose models outlive the
  // workspace state they show lets them go here, without drawing or loading anything.
  virtual void syncHidden(const Workspace&) {}
};

// What a screen calls after it changed the workspace (many requests, one sync).
using syncRequest = std::function<void()>;

// The control's signal runs the operation on the workspace, then asks for a sync:
//   connectOperation(button, &QPushButton::clicked, w, changed, [](Workspace& s) { s.importSources(true); });
// The operation takes the workspace and, when it wants them, the signal's arguments:
//   connectOperation(search, &SearchInput::edited, w, changed, [](Workspace& s, const QString& q) { ... });
// The connection ends with the control.
template <class Control, class SignalOwner, class... Args, class Operation>
QMetaObject::Connection connectOperation(Control* control, void (SignalOwner::*signal)(Args...), Workspace& w,
                                         syncRequest changed, Operation operation) {
  return QObject::connect(control, signal, control,
                          [&w, changed = std::move(changed), operation = std::move(operation)](Args... args) {
                            if constexpr (std::is_invocable_v<Operation&, Workspace&, Args...>) {
                              operation(w, std::forward<Args>(args)...);
                            } else {
                              operation(w);
                            }
                            if (changed) changed();
                          });
}

// How a dialog's overlay looks where it differs from the common one. backdrop: invalid gives the
// common tint; panel: the object name the theme styles the panel by; size: the panel's size for
// the workspace and the window's area, asked at every sync and resize (absent: the content's own
// size, at least 560 x 360).
struct dialogLook {
  QColor backdrop;
  int padding = 24;
  QString panel = QStringLiteral("dialogPanel");
  std::function<QSize(const Workspace&, QSize area)> size;
};

// What a dialog file exports. open: whether the workspace has the dialog open; close: what
// Escape and a click on the backdrop do (absent: the dialog closes itself, and neither closes
// it); content: the dialog's screen, which the window takes over; escape: in a dialog that closes
// itself (a question), the answer Escape gives, as a message box's escape button (absent: none).
struct dialogEntry {
  std::function<bool(const Workspace&)> open;
  std::function<void(Workspace&)> close;
  ScreenWidget* content = nullptr;
  dialogLook look = {};
  std::function<void(Workspace&)> escape = {};
};

// A row or column layout on owner (none: a layout to nest) with the given spacing and margins.
inline QHBoxLayout* hbox(QWidget* owner, int spacing, QMargins margins = {}) {
  auto* l = new QHBoxLayout(owner);
  l->setSpacing(spacing);
  l->setContentsMargins(margins);
  return l;
}

inline QVBoxLayout* vbox(QWidget* owner, int spacing, QMargins margins = {}) {
  auto* l = new QVBoxLayout(owner);
  l->setSpacing(spacing);
  l->setContentsMargins(margins);
  return l;
}

}  // namespace selvane::ui
