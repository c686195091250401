#include "ui/accessibility/focus_first.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QObject>

namespace selvane::ui {

namespace {

// A one-line field reached by Tab selects its text as it takes the focus, and so tells a caret and
// a selection before Qt tells the focus. The field takes such a focus as a plain one (no caret
// moved), and selects its text once the focus has been told.
class focusFirstFilter final : public QObject {
 public:
  explicit focusFirstFilter(QLineEdit* input) : QObject(input), input_(input) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != input_ || event->type() != QEvent::FocusIn) return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason) {
      return false;
    }
    QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(input_, &plain);
    if (!input_->text().isEmpty()) {
      QMetaObject::invokeMethod(
          input_,
          [input = input_] {
            if (input->hasFocus()) input->selectAll();
          },
          Qt::QueuedConnection);
    }
    return true;
  }

 private:
  QLineEdit* input_;
};

}  // namespace

void tellFocusFirst(QLineEdit* input) { input->installEventFilter(new focusFirstFilter(input)); }

}  // namespace selvane::ui
