#include "ui/widgets/page_tab_list.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QLatin1String>
#include <QLayout>
#include <QList>
#include <QObject>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>

#include "ui/accessibility/accessible_factory.h"
#include "ui/accessibility/page_tab_accessible.h"

namespace selvane::ui {

namespace {

constexpr const char* pageTabProperty = "selvanePageTab";

QAccessibleInterface* pageTabAccessibleOf(const QString& className, QObject* object) {
  if (className == QLatin1String(PageTabList::staticMetaObject.className())) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::PageTabList);
  }
  auto* button = qobject_cast<QAbstractButton*>(object);
  if (button && button->property(pageTabProperty).toBool()) return new pageTabAccessible(button);
  return nullptr;
}

// A group's buttons: the checkable, exclusive buttons beside this one.
QList<QAbstractButton*> groupOf(const QAbstractButton* button) {
  QList<QAbstractButton*> group;
  if (!button->parentWidget()) return group;
  for (QObject* child : button->parentWidget()->children()) {
    auto* other = qobject_cast<QAbstractButton*>(child);
    if (other && other->isCheckable() && other->autoExclusive()) group.push_back(other);
  }
  return group;
}

void setTabStop(QAbstractButton* button, bool stop) {
  const Qt::FocusPolicy now = button->focusPolicy();
  const auto wanted = static_cast<Qt::FocusPolicy>(stop ? (now | Qt::TabFocus) : (now & ~Qt::TabFocus));
  if (wanted != now) button->setFocusPolicy(wanted);
}

}  // namespace

void markCurrent(QAbstractButton* button, bool current) {
  if (!button->isCheckable()) {
    button->setCheckable(true);
    button->setAutoExclusive(true);
  }
  // A click toggles the button before the workspace is told; the group is set back here from it.
  if (button->isChecked() != current) {
    const QSignalBlocker quiet(button);
    if (current) {
      button->setChecked(true);
    } else {
      // A group's checked button cannot be unchecked alone, even when no other button is shown.
      button->setAutoExclusive(false);
      button->setChecked(false);
      button->setAutoExclusive(true);
    }
    if (button->property(pageTabProperty).toBool()) {
      QAccessible::State changed;
      changed.selected = true;
      QAccessibleStateChangeEvent told(button, changed);
      QAccessible::updateAccessibility(&told);
    }
  }
  // Qt makes the button that last had the focus the group's Tab stop; the page shown by another
  // way (the other group, a page's own button) must be the one Tab reaches.
  if (current) {
    for (QAbstractButton* other : groupOf(button)) setTabStop(other, other == button);
  }
}

PageTabList::PageTabList(const QString& accessibleLabel, Qt::Orientation orientation, int spacing, QWidget* parent)
    : QWidget(parent) {
  installAccessibleFactory(pageTabAccessibleOf);
  setAccessibleName(accessibleLabel);
  auto* row = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
}

void PageTabList::add(QAbstractButton* button) {
  button->setParent(this);
  button->setProperty(pageTabProperty, true);
  // An interface made for the button before (when its name was set, with a bridge listening) is
  // made again, as a page tab.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
  if (made && made->role() != QAccessible::PageTab) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  layout()->addWidget(button);
}

}  // namespace selvane::ui
