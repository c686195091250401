// The single-file dialog as its tests reach it: its widgets by the object names the dialog and its
// panes give them, and the window over a workspace whose opener and saver answer when the test says.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QListView>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include "find_child.h"
#include "test_window.h"
#include "ui/single_file/saved_tag_model.h"
#include "ui/single_file/single_field_delegate.h"
#include "ui/single_file/single_field_model.h"
#include "ui/single_file/single_file_dialog.h"
#include "ui/single_file/single_file_discard_alert.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/search_input.h"
#include "ui/window/dialog_overlay.h"
#include "ui/window/main_window.h"
#include "workspace/single_file_editor.h"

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

namespace selvane::ui {

inline SingleFileEditField editField(std::string tag, std::string keyword, std::string vr, std::string value,
                                     bool editable = true) {
  return SingleFileEditField{std::move(tag),
                             std::move(keyword),
                             std::move(vr),
                             "1",
                             std::move(value),
                             editable,
                             editable ? "" : "只读：仅支持已有的顶层标准文本标签"};
}

// A file of four text fields, the last one read-only.
inline SingleFileEditSnapshot editSnapshot() {
  SingleFileEditSnapshot s;
  s.Path = "/data/study/a.dcm";
  s.SourceHash = "hash";
  s.Fields = {editField("00080060", "Modality", "CS", "CT"), editField("00100010", "PatientName", "PN", "DOE^JANE"),
              editField("00100020", "PatientID", "LO", "P-1"), editField("00280010", "Rows", "US", "", false)};
  return s;
}

// The window over a workspace whose opener answers when the test says and whose engine refuses "bad".
class SingleFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engineCalls calls;
    calls.ValidateSingleFileValue = [](const SingleFileEditSnapshot&, const std::string&,
                                       const std::string& value) -> std::optional<Error> {
      if (value == "bad") return Error{"值不符合 VR 规则"};
      return std::nullopt;
    };
    w = NewWorkspace(calls, tasks);
    w->SetWindow(win);
    w->openSingleFile = [this](const std::string&, auto done) { opened = std::move(done); };
    w->saveSingleFile = [this](const SingleFileSaveRequest&, auto done) { saved = std::move(done); };
    window = std::make_unique<MainWindow>(*w);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->sync();
  }

  // An open edit with its snapshot in.
  void open() {
    beginSingleFileEdit(*w, "/data/study/a.dcm");
    opened(editSnapshot(), std::nullopt);
    sync();
  }
  void sync() { window->sync(); }
  DialogOverlay* overlay() const { return selvane::testing::child<DialogOverlay>(window.get(), "singleEditorOverlay"); }
  DialogOverlay* alertOverlay() const {
    return selvane::testing::child<DialogOverlay>(window.get(), "singleDiscardOverlay");
  }
  SingleFileDialog* dialog() const { return static_cast<SingleFileDialog*>(overlay()->content()); }
  selvane::testing::singleFileDialogParts d() const { return {dialog()}; }
  SingleFileDiscardAlert* alert() const { return static_cast<SingleFileDiscardAlert*>(alertOverlay()->content()); }

  // The row of a tag among the shown fields, -1 when it is not shown.
  int rowOf(const char* tag) const {
    const auto* model = d().fieldModel();
    for (int i = 0; i < model->rowCount(); ++i) {
      if (model->index(i).data(SingleFieldModel::tagRole).toString() == QLatin1String(tag)) return i;
    }
    return -1;
  }
  // Clicks the edit button drawn on a field's row.
  void clickEdit(const char* tag) {
    const int row = rowOf(tag);
    ASSERT_GE(row, 0) << tag;
    QListView* list = d().fieldList();
    list->scrollTo(d().fieldModel()->index(row));
    const QRect at =
        SingleFieldDelegate::editRect(list->visualRect(d().fieldModel()->index(row)), QString::fromLatin1(tag));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    sync();
  }
  void type(const QString& value) {
    d().valueBox()->setPlainText(value);
    sync();
  }
  void click(QAbstractButton* button) {
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    sync();
  }

  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<selvane::testing::testWindow> win = std::make_shared<selvane::testing::testWindow>();
  std::unique_ptr<Workspace> w;
  std::unique_ptr<MainWindow> window;
  std::function<void(std::optional<SingleFileEditSnapshot>, std::optional<Error>)> opened;
  std::function<void(std::optional<SingleFileSaveResult>, std::optional<Error>)> saved;
};

}  // namespace selvane::ui
