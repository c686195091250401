/*
 * Keeps the whole text in full_ and shows only the part that fits the current width, eliding it
 * again on each new text and each resize. The whole text is also the tooltip and accessible name
 * unless speaking for itself is turned off. Being sized by its text decides whether the layout is
 * asked for the text's full width.
 */
#include "ui/widgets/elided_label.h"

#include <algorithm>

#include <QFont>
#include <QLabel>
#include <QLatin1Char>
#include <QResizeEvent>
#include <QSize>
#include <QSizePolicy>
#include <QString>
#include <QWidget>

#include "ui/widgets/shown_text.h"

namespace selvane::ui {

ElidedLabel::ElidedLabel(int pixelSize, bool muted, int weight, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent), mode_(mode) {
  QFont f = font();
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  setFont(f);
  if (muted) setProperty("muted", true);
  setTextFormat(Qt::PlainText);
  setMinimumWidth(0);
  // An ignored width lets the layout shrink the label to nothing; the text is then elided to
  // whatever width it gets.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& full) {
  QString line = full;
  if (lineBreaksAsBlanks_)
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  // Returns early only when the text is unchanged and something is already shown; an empty shown
  // text is elided again.
  if (line == full_ && !text().isEmpty()) return;
  const bool changed = line != full_;
  full_ = line;
  if (speaks_) {
    setToolTip(full_);
    setAccessibleName(full_);
  }
  // Only a label sized by its text asks its layout again, since only that label's size hint
  // depends on the text.
  if (changed && sizedByText_) updateGeometry();
  elide();
}

void ElidedLabel::setSpeaksForItself(bool speaks) {
  if (speaks == speaks_) return;
  speaks_ = speaks;
  setAttribute(Qt::WA_TransparentForMouseEvents, !speaks);
  setToolTip(speaks ? full_ : QString());
  setAccessibleName(speaks ? full_ : QString());
}

void ElidedLabel::setSizedByText(bool sized) {
  sizedByText_ = sized;
  if (sized) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  } else {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  updateGeometry();
}

void ElidedLabel::setLineBreaksAsBlanks(bool blanks) {
  lineBreaksAsBlanks_ = blanks;
  setFullText(full_);
}

QSize ElidedLabel::sizeHint() const {
  if (!sizedByText_) return QLabel::sizeHint();
  return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  if (!sizedByText_) return QLabel::minimumSizeHint();
  return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::elide() {
  const QString shown = fontMetrics().elidedText(full_, mode_, std::max(0, width()));
  showText(this, shown);
}

}  // namespace selvane::ui
