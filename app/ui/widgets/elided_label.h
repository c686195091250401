// A one-line label cut by an ellipsis to its width, its whole text heard and shown as a tooltip.
#pragma once

#include <QLabel>
#include <QResizeEvent>
#include <QSize>
#include <QString>
#include <QWidget>

namespace selvane::ui {

// A one-line label that shows as much of its text as fits, cut by an ellipsis where `mode` says;
// the whole text is its tooltip and what a screen reader reads. It takes the width its layout
// gives it, asking for none.
class ElidedLabel final : public QLabel {
  Q_OBJECT
 public:
  ElidedLabel(int pixelSize, bool muted, int weight, QWidget* parent = nullptr,
              Qt::TextElideMode mode = Qt::ElideRight);
  void setFullText(const QString& full);
  // The text as set, its line breaks as blanks where those are asked for.
  const QString& fullText() const { return full_; }

  // For a label inside an item that a screen reader hears as a whole: no tooltip or accessible
  // name of its own, and the mouse goes through to the item.
  void setSpeaksForItself(bool speaks);
  // Asks for its whole text's width, and gives way down to none when the layout has less.
  void setSizedByText(bool sized);
  // Line breaks show as blanks, so that a value of several lines stays on its one line.
  void setLineBreaksAsBlanks(bool blanks);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
  Qt::TextElideMode mode_;
  bool speaks_ = true;
  bool sizedByText_ = false;
  bool lineBreaksAsBlanks_ = false;
};

}  // namespace selvane::ui
