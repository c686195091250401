// What the single-file dialog's panes share: the rows' entrance on the painter, a label's text
// set only when it differs, Ctrl+C on a list of painted rows, and the search they both offer.
#pragma once

#include <functional>
#include <string>

#include <QLabel>
#include <QListView>
#include <QPainter>

#include "ui/single_file_ui.h"

namespace selvane::ui {

// The entrance's offset and opacity on the painter.
void enterRow(QPainter* p, const rowEntrance* in);

void showText(QLabel* label, const QString& value);

// Ctrl+C on a list copies the current row's value, as the painted rows cannot be selected.
void copyRowValues(QListView* list, Workspace& w, std::function<std::string(int row)> value);

// The editor and the saved view search with one query.
void setSingleEditQuery(Workspace& w, const QString& typed);

}  // namespace selvane::ui
