// The single-file dialog's widgets as its tests reach them: by the object names the dialog and
// its panes give them.
#pragma once

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QString>

#include <gtest/gtest.h>

#include "find_child.h"
#include "ui/single_file_ui.h"
#include "ui/single_file_ui/editor_pane.h"
#include "ui/single_file_ui/saved_pane.h"

namespace selvane::testing {

struct singleFileDialogParts {
  const QWidget* dialog;

  template <class T = QWidget>
  T* part(const char* objectName) const {
    return child<T>(dialog, objectName);
  }
  ui::ActionButton* button(const char* objectName) const { return part<ui::ActionButton>(objectName); }
  QLabel* label(const char* objectName) const { return part<QLabel>(objectName); }
  // The object name of the pane the body shows: emptyPane, editorPane, saveChoicePane or savedPane.
  QString shownPane() const { return part<QStackedWidget>("body")->currentWidget()->objectName(); }

  // The editor's and the saved view's searches, each the one of its pane.
  ui::SearchInput* fieldSearch() const { return child<ui::SearchInput>(part("editorPane"), "searchInput"); }
  ui::SearchInput* savedSearch() const { return child<ui::SearchInput>(part("savedPane"), "searchInput"); }
  QListView* fieldList() const { return part<QListView>("fieldList"); }
  ui::SingleFieldModel* fieldModel() const { return static_cast<ui::SingleFieldModel*>(fieldList()->model()); }
  QListView* savedList() const { return part<QListView>("savedList"); }
  ui::SavedTagModel* savedModel() const { return static_cast<ui::SavedTagModel*>(savedList()->model()); }

  // The theme styles both value boxes by one object name; their accessible names tell them apart.
  QPlainTextEdit* originalBox() const { return box("单文件原始值"); }
  QPlainTextEdit* valueBox() const { return box("单文件新值"); }
  QPlainTextEdit* box(const char* accessibleName) const {
    for (QPlainTextEdit* b : dialog->findChildren<QPlainTextEdit*>(QStringLiteral("singleFileValueBox"))) {
      if (b->accessibleName() == QString::fromUtf8(accessibleName)) return b;
    }
    ADD_FAILURE() << "no value box named \"" << accessibleName << "\"";
    return nullptr;
  }
};

}  // namespace selvane::testing
