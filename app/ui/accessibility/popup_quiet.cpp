#include "ui/accessibility/popup_quiet.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

#include "ui/accessibility/application_filter.h"

namespace selvane::ui {

namespace {

// The window's focus leaving for a popup's keyboard grab, and coming back as the grab ends.
class popupGrabQuieter final : public QObject {
 public:
  explicit popupGrabQuieter(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut) || !event->spontaneous()) return false;
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || window->type() == Qt::Popup) return false;
    // The application changes its active window only after the window is told; a window that is
    // the active one while a popup is open, or again as the popup's grab ends, has not changed.
    const QWidget* active = QApplication::activeWindow();
    if (!active || active->windowHandle() != window) return false;
    if (event->type() == QEvent::FocusOut) return QApplication::activePopupWidget() != nullptr;
    return true;
  }
};

}  // namespace

void keepActivationQuietUnderPopups() { installOnApplication<popupGrabQuieter>(); }

}  // namespace selvane::ui
