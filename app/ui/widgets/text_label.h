// Labels built from a text style: the style, the plain and the selectable label, and a label's tone.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

namespace selvane::ui {

// How a label's text looks. Labels are built from a style rather than loose size, tone and weight
// arguments, so that a call says what kind of text it shows.
struct labelStyle {
  int pixelSize = 13;
  bool muted = false;
  int weight = 400;
};
// Secondary text in the theme's muted colour.
constexpr labelStyle mutedText(int pixelSize) { return {pixelSize, true, 400}; }
// Text in the theme's text colour.
constexpr labelStyle plainText(int pixelSize) { return {pixelSize, false, 400}; }
// Titles and emphasised values: text colour, semibold unless told otherwise.
constexpr labelStyle strongText(int pixelSize, int weight = 600) { return {pixelSize, false, weight}; }

QLabel* textLabel(const QString& content, labelStyle style, QWidget* parent = nullptr);
// A plain-text label whose text the user can select and copy.
QLabel* selectableLabel(const QString& content, int pixelSize, QWidget* parent = nullptr, int weight = 400);
// The text colour of a label by its role in the theme: "muted", "accent", "success", "warning",
// "danger", or empty for the text colour.
void setTone(QLabel* label, const char* tone);

}  // namespace selvane::ui
