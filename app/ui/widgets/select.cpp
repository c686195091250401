#include "ui/widgets/select.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QModelIndex>
#include <QSignalBlocker>
#include <QString>
#include <QWidget>

#include "ui/accessibility/accessible_factory.h"
#include "ui/accessibility/combo_accessible.h"
#include "ui/accessibility/popup_quiet.h"

namespace selvane::ui {

Select::Select(const QString& accessibleLabel, QWidget* parent) : QComboBox(parent) {
  installAccessibleFactory(comboAccessibleOf);
  keepActivationQuietUnderPopups();
  setAccessibleName(accessibleLabel);
  connect(this, &QComboBox::currentIndexChanged, this, &Select::choiceChanged);
  connect(model(), &QAbstractItemModel::rowsInserted, this, &Select::markChoice);
}

void Select::sync(int index) {
  if (index == currentIndex()) return;
  {
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
  }
  announced_ = currentText();
  markChoice();
}

void Select::choiceChanged() {
  markChoice();
  if (isEditable()) return;  // its input tells its text itself
  const QString now = currentText();
  if (now == announced_) return;
  announced_ = now;
  if (!isVisible()) return;
  // Told as text put in, not as text replaced: the old choice told as deleted first is, being the
  // whole selection, heard as "Selection deleted." before the new one.
  QAccessibleTextInsertEvent changed(this, 0, now);
  QAccessible::updateAccessibility(&changed);
}

void Select::markChoice() {
  // The list marks the shown choice as its selected item while it is closed too.
  QItemSelectionModel* selection = view()->selectionModel();
  if (!selection) return;
  const QModelIndex at = model()->index(currentIndex(), modelColumn(), rootModelIndex());
  // Only the selection: moving the list's current item would move a screen reader's focus into the
  // closed list.
  if (!at.isValid()) {
    selection->clearSelection();
  } else if (!selection->isSelected(at)) {
    selection->select(at, QItemSelectionModel::ClearAndSelect);
  }
}

}  // namespace selvane::ui
