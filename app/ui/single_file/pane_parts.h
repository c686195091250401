// What the single-file dialog's panes share: the rows' entrance on the painter, Ctrl+C on a list
// of painted rows, the search they both offer, and Return and Enter on the focused button of the
// dialogs.
#pragma once

#include <functional>
#include <string>

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QString>

#include "ui/single_file/row_entrance.h"
#include "workspace/workspace.h"

namespace selvane::ui {

// The entrance's offset and opacity on the painter.
void enterRow(QPainter* p, const rowEntrance* in);

// Ctrl+C on a list copies the current row's value, as the painted rows cannot be selected.
void copyRowValues(QListView* list, Workspace& w, std::function<std::string(int row)> value);

// Return and Enter press the focused button of a pane's dialog; false for another key.
bool pressFocusedButton(QKeyEvent* event);

// The editor and the saved view search with one query.
void setSingleEditQuery(Workspace& w, const QString& typed);

}  // namespace selvane::ui
