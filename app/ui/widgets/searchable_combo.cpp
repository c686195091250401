#include "ui/widgets/searchable_combo.h"

#include <utility>

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "ui/accessibility/accessible_factory.h"
#include "ui/accessibility/combo_accessible.h"
#include "ui/accessibility/popup_quiet.h"
#include "ui/widgets/display_text.h"

namespace selvane::ui {

SearchableCombo::SearchableCombo(const QString& accessibleLabel, QWidget* parent) : QComboBox(parent) {
  installAccessibleFactory(comboAccessibleOf);
  keepActivationQuietUnderPopups();
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setAccessibleName(accessibleLabel);
  lineEdit()->setAccessibleName(accessibleLabel);
  setMinimumContentsLength(12);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The box's own completer, over its own items: what it offers is a filter, never a commit.
  QCompleter* filter = completer();
  filter->setCompletionMode(QCompleter::PopupCompletion);
  filter->setFilterMode(Qt::MatchContains);
  filter->setCaseSensitivity(Qt::CaseInsensitive);
  filter->setMaxVisibleItems(10);
  filter->popup()->installEventFilter(this);
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= items_.size()) return;
    bound_ = items_[index];  // what the box shows now, before the window's next sync brings it
    emit picked(index, items_[index]);
  });
}

void SearchableCombo::sync(const std::vector<std::string>& choices, const std::string& bound) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(choices.size()));
  for (const auto& c : choices) items << text(c);
  const bool fresh = items != items_;
  if (fresh) {
    const QSignalBlocker quiet(this);
    clear();
    addItems(items);
    items_ = std::move(items);
  }
  bound_ = text(bound);
  // A text being typed stays while the box has the focus and its choices are the same.
  if (fresh || !hasFocus() || !lineEdit()->isModified()) showBound();
}

QStringList SearchableCombo::offered() const {
  QStringList out;
  const QString typed = lineEdit()->text();
  for (const QString& item : items_) {
    if (item.contains(typed, Qt::CaseInsensitive)) out << item;
  }
  return out;
}

void SearchableCombo::showBound() {
  const QSignalBlocker quiet(this);
  setCurrentIndex(findText(bound_, Qt::MatchExactly | Qt::MatchCaseSensitive));
  if (lineEdit()->text() != bound_ || lineEdit()->isModified()) lineEdit()->setText(bound_);
}

bool SearchableCombo::showsBound() const { return lineEdit()->text() == bound_; }

void SearchableCombo::offer() {
  // What is typed, or every choice while the box shows its own.
  const QString typed = showsBound() ? QString() : lineEdit()->text();
  completer()->setCompletionPrefix(typed);
  if (completer()->completionCount() > 0) completer()->complete();
}

void SearchableCombo::keyPressEvent(QKeyEvent* event) {
  const bool offering = completer()->popup() && completer()->popup()->isVisible();
  const int key = event->key();
  const bool plain = !(event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
  if (!offering && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
    // Typed text is not a pick: it stays for the window to refuse, and the key goes on.
    event->ignore();
    return;
  }
  if (!offering && key == Qt::Key_Escape) {
    showBound();
    event->ignore();
    return;
  }
  if (!offering && plain &&
      (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_PageDown || key == Qt::Key_PageUp)) {
    // The arrows open the offers; they never step the box to a choice that nobody has seen.
    offer();
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

bool SearchableCombo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == completer()->popup() && event->type() == QEvent::Hide &&
      completer()->popup()->currentIndex().isValid()) {
    // A screen reader followed the keyboard onto an offer; it is told the box again, with the text
    // now in it (the pick, once the screen has taken it), as the keyboard never left the box.
    QTimer::singleShot(0, this, [this] {
      if (!lineEdit() || !lineEdit()->hasFocus()) return;
      QAccessibleEvent back(lineEdit(), QAccessible::Focus);
      QAccessible::updateAccessibility(&back);
    });
  }
  if (watched == completer()->popup() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter on offers the user has not moved into is Enter on the typed text.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !completer()->popup()->selectionModel()->hasSelection()) {
      completer()->popup()->hide();
      QCoreApplication::sendEvent(this, event);
      return true;
    }
  }
  return QComboBox::eventFilter(watched, event);
}

void SearchableCombo::focusOutEvent(QFocusEvent* event) {
  if (event->reason() != Qt::PopupFocusReason) showBound();
  QComboBox::focusOutEvent(event);
}

}  // namespace selvane::ui
