// The plain parts of a page: the divider line, the section title, the empty panel and the
// scrolled body.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include "ui/theme.h"

class QScrollArea;

namespace selvane::ui {

// A horizontal line of the theme's line colour, 1 px high.
QFrame* divider(QWidget* parent = nullptr);

// sectionTitle: eyebrow, title, description.
QWidget* sectionTitle(const QString& eyebrow, const QString& title, const QString& description,
                      QWidget* parent = nullptr);

// emptyPanel: the centred icon, title and explanation of an empty state.
QWidget* emptyPanel(iconName glyph, const QString& title, const QString& explanation, QWidget* parent = nullptr);

// A body that scrolls up and down only, without a frame, its widget as wide as its viewport.
QScrollArea* verticalScroller(QWidget* parent);

}  // namespace selvane::ui
