/*
 * Small helpers shared by the single-file panes, each independent of the others: moving and fading
 * a painted row by a rowEntrance, a copy shortcut on a list, storing the search query, and turning
 * Return or Enter into a press of the focused button.
 */
#include "ui/single_file/pane_parts.h"

#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QModelIndex>
#include <QObject>
#include <QPainter>
#include <QShortcut>
#include <QString>

#include "ui/single_file/row_entrance.h"
#include "ui/widgets/display_text.h"
#include "workspace/workspace.h"

namespace selvane::ui {

void enterRow(QPainter* p, const rowEntrance* in) {
  const qreal progress = in ? in->progress() : 1.0;
  if (progress >= 1.0) return;
  p->setOpacity(progress);
  p->translate(0, 6 * (1 - progress));
}

void copyRowValues(QListView* list, Workspace& w, std::function<std::string(int row)> value) {
  // WidgetWithChildrenShortcut lets Ctrl+C fire while focus is on the list or one of its children.
  auto* copy = new QShortcut(QKeySequence::Copy, list, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  QObject::connect(copy, &QShortcut::activated, list, [list, &w, value = std::move(value)] {
    const QModelIndex at = list->currentIndex();
    // The workspace is captured by reference and must outlive the list. Nothing is copied without
    // a current row or without copyText.
    if (at.isValid() && w.copyText) w.copyText(value(at.row()));
  });
}

void setSingleEditQuery(Workspace& w, const QString& typed) { w.singleEdit.query = bytes(typed); }

bool pressFocusedButton(QKeyEvent* event) {
  // Returns false, leaving the event alone, for other keys or when the focused widget is not an
  // enabled button, so the caller can still handle it.
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  if (!button || !button->isEnabled()) return false;
  button->click();
  event->accept();
  return true;
}

}  // namespace selvane::ui
