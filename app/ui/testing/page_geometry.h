// Geometry checks for pages laid out in a window of a given size: parts stacked without overlap,
// parts inside their page, labels showing their whole text.
#pragma once

#include <initializer_list>

#include <QAbstractItemView>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

namespace selvane::testing {

// The widget's rectangle in the coordinates of top.
inline QRect rectIn(const QWidget* widget, const QWidget* top) {
  return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size());
}

// Each shown part lies below the one before it, and all lie inside page.
inline void expectStackedInside(const QWidget* page, std::initializer_list<const QWidget*> parts) {
  const QRect bounds = page->rect();
  QRect previous;
  for (const QWidget* part : parts) {
    if (!part->isVisibleTo(page)) continue;
    const QRect at = rectIn(part, page);
    const QString name =
        part->accessibleName().isEmpty() ? QString::fromUtf8(part->metaObject()->className()) : part->accessibleName();
    EXPECT_TRUE(bounds.contains(at)) << name.toStdString() << " at " << at.x() << "," << at.y() << " " << at.width()
                                     << "x" << at.height() << " outside the page of " << bounds.width() << "x"
                                     << bounds.height();
    if (!previous.isNull()) {
      EXPECT_GE(at.top(), previous.bottom() + 1) << name.toStdString() << " overlaps the part above it";
    }
    previous = at;
  }
}

// The label shows all of its text: inside page, as wide as its one line (or wrapping) and as tall
// as its lines need at the width it has.
inline void expectWholeText(const QLabel* label, const QWidget* page) {
  ASSERT_TRUE(label->isVisibleTo(page)) << label->text().toStdString();
  EXPECT_TRUE(page->rect().contains(rectIn(label, page))) << label->text().toStdString();
  if (label->wordWrap()) {
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString() << " is cut";
  } else {
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString() << " is cut";
    EXPECT_GE(label->height(), label->sizeHint().height()) << label->text().toStdString() << " is cut";
  }
}

// Every shown push button under top is whole: as tall as its style asks and inside each of its
// shown parents up to top, so that no parent cuts its border or its rounded corners. Answers how
// many were checked.
inline int expectWholeButtons(const QWidget* top) {
  int checked = 0;
  for (const QPushButton* button : top->findChildren<QPushButton*>()) {
    const QString kind = button->property("kind").toString();
    if (!button->isVisibleTo(top) || (kind != QStringLiteral("default") && kind != QStringLiteral("primary"))) continue;
    ++checked;
    const std::string name = button->text().toStdString();
    EXPECT_GE(button->height(), button->sizeHint().height()) << name << " is lower than its style asks";
    for (const QWidget* parent = button->parentWidget(); parent; parent = parent->parentWidget()) {
      const QRect at(button->mapTo(parent, QPoint(0, 0)), button->size());
      EXPECT_TRUE(parent->rect().contains(at))
          << name << " at " << at.x() << "," << at.y() << " " << at.width() << "x" << at.height() << " is cut by "
          << parent->metaObject()->className() << " " << parent->objectName().toStdString() << " of " << parent->width()
          << "x" << parent->height();
      if (parent == top) break;
    }
  }
  return checked;
}

// How many of the view's rows are shown whole in its viewport.
inline int wholeRowsShown(const QAbstractItemView* view) {
  int shown = 0;
  const QRect viewport = view->viewport()->rect();
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    const QRect r = view->visualRect(view->model()->index(row, 0));
    if (!r.isEmpty() && viewport.contains(QRect(viewport.left(), r.top(), viewport.width(), r.height()))) ++shown;
  }
  return shown;
}

}  // namespace selvane::testing
