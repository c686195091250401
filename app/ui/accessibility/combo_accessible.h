// A select or searchable combo box as a screen reader meets it.
#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

namespace selvane::ui {

// A select or searchable combo box as a screen reader meets it: its label as its name, the shown
// choice as its value, the list of choices (for a searchable box, of what typing offers) and the
// text input as its children, and the action that opens the list.
//
// A plain select has no text input of its own; over AT-SPI a screen reader reads a closed combo
// box's value from its text, so the box answers its shown choice as a text of its own, the whole
// of it selected (the shown choice is the selection), which is also how a screen reader tells a
// new choice put in from other text changes.
class comboAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit comboAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface && !box()->isEditable()) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    const bool whole = selectionIndex == 0 && selectionCount() == 1;
    *startOffset = 0;
    *endOffset = whole ? characterCount() : 0;
  }
  int selectionCount() const override { return characterCount() > 0 ? 1 : 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    const QString shown = box()->currentText();
    if (startOffset < 0 || endOffset < startOffset) return {};
    return shown.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(box()->currentText().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

  QString text(QAccessible::Text t) const override {
    QString value = box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text() : box()->currentText();
    if (t == QAccessible::Value) return value;
    if (t == QAccessible::Name) return box()->accessibleName().isEmpty() ? value : box()->accessibleName();
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return box()->lineEdit() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(choices());
    if (index == 1 && box()->lineEdit()) return QAccessible::queryAccessibleInterface(box()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == choices()) return 0;
    if (box()->lineEdit() && child->object() == box()->lineEdit()) return 1;
    return -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = choices()->isVisible();
    s.editable = box()->isEditable();
    return s;
  }
  QStringList actionNames() const override { return QStringList{showMenuAction()} << QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name != showMenuAction() && name != pressAction()) return QAccessibleWidget::doAction(name);
    if (choices()->isVisible()) {
      box()->hidePopup();
    } else {
      box()->showPopup();
    }
  }

 private:
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
  // Typing in a searchable box offers its choices in the completer's list, not in the box's own.
  QAbstractItemView* choices() const {
    if (box()->isEditable() && box()->completer() && box()->completer()->popup()) return box()->completer()->popup();
    return box()->view();
  }
};

// The interface of a Select or a SearchableCombo; none for another class.
QAccessibleInterface* comboAccessibleOf(const QString& className, QObject* object);

}  // namespace selvane::ui
