// The search box: an icon, a one-line input bound to a workspace text, and its clear button.
#pragma once

#include <QEvent>
#include <QFrame>
#include <QObject>
#include <QString>
#include <QWidget>

#include "ui/widgets/small_icon_button.h"
#include "workspace/search.h"

class QLineEdit;

namespace selvane::ui {

// searchInput: icon, one-line input bound to a workspace text, and a clear button while not empty.
// The box is named "searchInput" (the style sheet draws it by that name), its clear button
// "searchClear".
class SearchInput : public QFrame {
  Q_OBJECT
 public:
  SearchInput(const QString& label, const QString& placeholder, QWidget* parent = nullptr);
  // Shows the bound text; the text being typed is kept while it already matches.
  void sync(const QString& bound);
  QLineEdit* input() const { return input_; }
 signals:
  void edited(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void clear();
  QLineEdit* input_;
  SmallIconButton* clear_;
};

}  // namespace selvane::ui
