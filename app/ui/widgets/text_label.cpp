/*
 * Makes labels from a labelStyle: it sets the size and weight on the label's own font, adds a
 * muted property for the style sheet to select on, and passes mouse events through.
 * selectableLabel takes the mouse back and shows plain, selectable text.
 */
#include "ui/widgets/text_label.h"

#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "ui/widgets/style.h"

namespace selvane::ui {

QLabel* textLabel(const QString& content, labelStyle style, QWidget* parent) {
  auto* l = new QLabel(content, parent);
  QFont f = l->font();
  f.setPixelSize(style.pixelSize);
  f.setWeight(static_cast<QFont::Weight>(style.weight));
  l->setFont(f);
  // Only muted labels get the property, so the sheet's muted selector matches only them.
  if (style.muted) l->setProperty("muted", true);
  // Clicks on a label inside a button reach the button.
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

QLabel* selectableLabel(const QString& content, int pixelSize, QWidget* parent, int weight) {
  QLabel* l = textLabel(content, labelStyle{pixelSize, false, weight}, parent);
  // Selecting text needs the mouse events that textLabel turned off.
  l->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return l;
}

// Goes through setStyleProperty so the sheet re-applies at once; the tone name is read as Latin-1.
void setTone(QLabel* label, const char* tone) { setStyleProperty(label, "tone", QString::fromLatin1(tone)); }

}  // namespace selvane::ui
