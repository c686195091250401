/*
 * Helpers the single-file panes share. enterRow fades and lowers a painted row while its entrance
 * plays. showText sets a label only when its text changes. copyRowValues binds Ctrl+C to a value
 * getter that the caller supplies. setSingleEditQuery stores the typed search as bytes.
 */
#include "ui/single_file_ui/pane_parts.h"

#include <utility>

#include <QShortcut>

#include "ui/widgets/display_text.h"

namespace selvane::ui {

void enterRow(QPainter* p, const rowEntrance* in) {
  const qreal progress = in ? in->progress() : 1.0;
  // With no entrance, or once it has finished, the painter is left as it was.
  if (progress >= 1.0) return;
  p->setOpacity(progress);
  // At progress 0.5 the row is drawn half opaque and 3 px below its place.
  p->translate(0, 6 * (1 - progress));
}

void showText(QLabel* label, const QString& value) {
  if (label->text() != value) label->setText(value);
}

void copyRowValues(QListView* list, Workspace& w, std::function<std::string(int row)> value) {
  auto* copy = new QShortcut(QKeySequence::Copy, list, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  QObject::connect(copy, &QShortcut::activated, list, [list, &w, value = std::move(value)] {
    const QModelIndex at = list->currentIndex();
    if (at.isValid() && w.copyText) w.copyText(value(at.row()));
  });
}

void setSingleEditQuery(Workspace& w, const QString& typed) { w.singleEdit.query = bytes(typed); }

}  // namespace selvane::ui
