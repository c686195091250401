/*
 * Builds the plain blocks of a page as new widgets under the given parent: a divider line, a
 * three-line section title, a centred empty-state panel and a vertically scrolling area. Styling
 * comes from properties and object names for the style sheet, and from the text styles passed to
 * textLabel.
 */
#include "ui/widgets/page_parts.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QString>
#include <QStringLiteral>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/theme.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/text_label.h"

namespace selvane::ui {

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  // The divider property is what a style sheet can select to colour the line.
  line->setProperty("divider", true);
  line->setFixedHeight(1);
  return line;
}

QWidget* sectionTitle(const QString& eyebrow, const QString& title, const QString& description, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(7);
  auto* eyebrowLabel = textLabel(eyebrow, mutedText(10));
  QFont f = eyebrowLabel->font();
  // Absolute spacing adds 1.6 px between each pair of letters, whatever the font size.
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
  eyebrowLabel->setFont(f);
  col->addWidget(eyebrowLabel);
  col->addWidget(textLabel(title, strongText(27)));
  col->addWidget(textLabel(description, mutedText(14)));
  return w;
}

QWidget* emptyPanel(iconName glyph, const QString& title, const QString& explanation, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = new QVBoxLayout(w);
  col->setSpacing(15);
  col->addStretch(1);
  col->addWidget(new AnimatedIcon(glyph, 38, QColor(0xa2, 0xb2, 0xc9), w), 0, Qt::AlignHCenter);
  col->addSpacing(8);
  // The texts take the panel's width and wrap inside it: a label placed by alignment gets its
  // one-line width and no height for a second line, which cuts the sentence off.
  auto* titleLabel = textLabel(title, strongText(21, 500));
  titleLabel->setObjectName(QStringLiteral("emptyPanelTitle"));
  auto* body = textLabel(explanation, mutedText(14));
  body->setObjectName(QStringLiteral("emptyPanelText"));
  for (QLabel* l : {titleLabel, body}) {
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setWordWrap(true);
    // A zero minimum width lets the layout narrow the label below its one-line width, so the text
    // wraps instead of widening the panel.
    l->setMinimumWidth(0);
    col->addWidget(l);
  }
  col->addStretch(1);
  return w;
}

QScrollArea* verticalScroller(QWidget* parent) {
  auto* scroller = new QScrollArea(parent);
  scroller->setWidgetResizable(true);
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return scroller;
}

}  // namespace selvane::ui
