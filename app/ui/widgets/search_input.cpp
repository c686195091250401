/*
 * Builds the search box from a search icon, a line edit and a clear button in one row. Typing
 * emits edited with each new text and shows the clear button only while that text is not empty.
 * sync shows a text set elsewhere and sets the button's visibility from it. clear, reached from
 * the button or from Escape through the event filter on the line edit, empties the box, hides the
 * button and emits an empty edited.
 */
#include "ui/widgets/search_input.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QStringLiteral>
#include <QToolButton>
#include <QWidget>

#include "ui/accessibility/focus_first.h"
#include "ui/theme.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {

SearchInput::SearchInput(const QString& label, const QString& placeholder, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("searchInput"));
  setFixedHeight(36);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 2, 4, 2);
  row->setSpacing(8);
  row->addWidget(new AnimatedIcon(iconName::search, 15, mutedColor(), this));
  input_ = new QLineEdit(this);
  input_->setAccessibleName(label);
  input_->setPlaceholderText(placeholder);
  input_->setMinimumWidth(0);
  QFont f = input_->font();
  f.setPixelSize(13);
  input_->setFont(f);
  input_->installEventFilter(this);
  tellFocusFirst(input_);
  row->addWidget(input_, 1);
  // The button's name is the label after 清除, so the label 搜索文件 gives 清除搜索文件.
  clear_ = smallIconButton(QStringLiteral("清除") + label, iconName::close, this);
  clear_->setObjectName(QStringLiteral("searchClear"));
  clear_->setVisible(false);
  row->addWidget(clear_);
  // textEdited, unlike textChanged, fires only for the user's own edits, so here the button
  // follows what is typed.
  connect(input_, &QLineEdit::textEdited, this, [this](const QString& t) {
    clear_->setVisible(!t.isEmpty());
    emit edited(t);
  });
  connect(clear_, &QToolButton::clicked, this, &SearchInput::clear);
}

void SearchInput::sync(const QString& bound) {
  showText(input_, bound);
  clear_->setVisible(!bound.isEmpty());
}

bool SearchInput::eventFilter(QObject* watched, QEvent* event) {
  // Escape empties the box; on an empty box it goes on, to close the dialog the box is in.
  if (watched == input_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !input_->text().isEmpty()) {
    clear();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

void SearchInput::clear() {
  input_->clear();
  // The button hides with the text; the keyboard stays in the box rather than passing on.
  if (clear_->hasFocus()) input_->setFocus(Qt::OtherFocusReason);
  clear_->setVisible(false);
  emit edited(QString());
}

}  // namespace selvane::ui
