// The single-file editor's screens: the button "修改此文件" that starts an edit of one file (drawn
// by the viewer's top bar, the files page's tag list and the output tag page), the editor dialog
// with its three bodies (the field list beside the detail pane, the save choice, the saved file
// read back from disk) and the question asked before unsaved changes are dropped.
#pragma once

#include <QElapsedTimer>
#include <QListView>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/filtered_model.h"
#include "ui/screen.h"
#include "ui/ui_components.h"

class QPlainTextEdit;

namespace selvane::ui {

// Hidden in the demonstration; enabled while no job runs, no edit is open and the path is not empty.
class SingleFileEditButton final : public ActionButton {
  Q_OBJECT
 public:
  SingleFileEditButton(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  // The path a click begins to edit.
  void sync(const Workspace& w, const std::string& path);

 private:
  std::string path_;
};

// The rows of a list enter together over 180 ms, rising from 6 px lower and fading in, each time
// the list shows other rows.
class rowEntrance final : public QObject {
  Q_OBJECT
 public:
  explicit rowEntrance(QListView* view);
  void play();
  // 0 to 1, eased.
  qreal progress() const;

 private:
  QListView* view_;
  QElapsedTimer started_;
  QTimer tick_;
};

// The snapshot's fields that the editor's search keeps, keyed "%d:%s" by position and Tag.
class SingleFieldModel final : public FilteredModel<QAbstractListModel, SingleFileEditSnapshot> {
  Q_OBJECT
 public:
  enum roles { keyRole = Qt::UserRole + 1, tagRole, metaRole, valueRole, editableRole, stagedRole, selectedRole };
  using FilteredModel::FilteredModel;
  // Refilters only when the snapshot or the query changed; answers whether the rows changed.
  bool update(const singleFileEditState& edit);
  const SingleFileEditField* field(int row) const;
  // The fields' edit buttons, disabled while the selected field has an unstaged change.
  bool editEnabled() const { return editEnabled_; }
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::string query_;
  std::vector<std::string> staged_;
  std::string selected_;
  bool editEnabled_ = true;
  bool filled_ = false;
};

// One field: keyword, "待保存", the button "编辑 <Tag>" or "只读"; Tag · VR; the value on two lines.
class SingleFieldDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit SingleFieldDelegate(rowEntrance* entrance, QObject* parent) : QStyledItemDelegate(parent), in_(entrance) {}
  static int rowHeight();
  // Where a row's edit button is drawn.
  static QRect editRect(const QRect& row, const QString& tag);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
 signals:
  void editClicked(int row);

 private:
  rowEntrance* in_;
};

// The saved file's listing as read back, narrowed by the search, keyed by each row's Path.
class SavedTagModel final : public FilteredModel<QAbstractListModel, SingleFileSaveResult, std::uint32_t> {
  Q_OBJECT
 public:
  enum roles { keyRole = Qt::UserRole + 1, valueRole };
  using FilteredModel::FilteredModel;
  bool update(const Workspace& w);
  const TagValue* row(int at) const;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::string query_;
};

// "Path · Keyword · VR" over the value as it stands, on at most four lines; an empty value is an empty line.
class SavedTagDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  SavedTagDelegate(rowEntrance* entrance, QListView* view) : QStyledItemDelegate(view), in_(entrance), view_(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  rowEntrance* in_;
  QListView* view_;
};

// singleFileDialog: the header, the path and the error strip over the body of the mode
// (singleFileEditor, singleFileSaveChoice, singleFileSaved).
class SingleFileDialog final : public ScreenWidget {
  Q_OBJECT
 public:
  SingleFileDialog(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  void sync(const Workspace& w) override;

  QLabel* title() const { return title_; }
  SmallIconButton* closeButton() const { return close_; }
  ElidedLabel* pathLabel() const { return path_; }
  QLabel* loadingLabel() const { return loading_; }
  MessageStrip* errorStrip() const { return error_; }
  // 0 nothing, 1 the editor, 2 the save choice, 3 the saved view.
  int bodyState() const { return body_->currentIndex(); }

  // the editor
  SearchInput* fieldSearch() const { return fieldSearch_; }
  QListView* fieldList() const { return fields_; }
  SingleFieldModel* fieldModel() const { return fieldModel_; }
  QLabel* detailKeyword() const { return keyword_; }
  QLabel* detailMeta() const { return meta_; }
  QPlainTextEdit* originalBox() const { return original_; }
  QPlainTextEdit* valueBox() const { return value_; }
  QLabel* validation() const { return validation_; }
  ActionButton* undoButton() const { return undo_; }
  ActionButton* stageButton() const { return stage_; }
  QLabel* unstagedHint() const { return hint_; }
  QWidget* noSelection() const { return noSelection_; }
  QLabel* footer() const { return footer_; }
  ActionButton* cancelButton() const { return cancel_; }
  ActionButton* saveButton() const { return save_; }

  // the save choice
  QLabel* choiceText() const { return choiceText_; }
  ActionButton* backButton() const { return back_; }
  ActionButton* inPlaceButton() const { return inPlace_; }
  ActionButton* copyButton() const { return copy_; }
  QWidget* savingRow() const { return savingRow_; }
  AnimatedIcon* savingIcon() const { return savingIcon_; }

  // the saved view
  QLabel* savedPath() const { return savedPath_; }
  QLabel* backupLabel() const { return backup_; }
  QLabel* readBackNote() const { return readBack_; }
  SearchInput* savedSearch() const { return savedSearch_; }
  QListView* savedList() const { return saved_; }
  SavedTagModel* savedModel() const { return savedModel_; }
  QLabel* warning() const { return warning_; }
  ActionButton* openFolderButton() const { return openFolder_; }
  ActionButton* doneButton() const { return done_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* buildEditor(Workspace& w, const syncRequest& changed);
  QWidget* buildSaveChoice(Workspace& w, const syncRequest& changed);
  QWidget* buildSaved(Workspace& w, const syncRequest& changed);
  void syncEditor(const Workspace& w);
  void syncSaveChoice(const Workspace& w);
  void syncSaved(const Workspace& w);

  QLabel* title_;
  SmallIconButton* close_;
  // The edited path, cut in the middle to the label's width (its tooltip holds it whole).
  ElidedLabel* path_;
  QLabel* loading_;
  MessageStrip* error_;
  QStackedWidget* body_;

  SearchInput* fieldSearch_;
  QListView* fields_;
  SingleFieldModel* fieldModel_;
  rowEntrance* fieldsIn_;
  QStackedWidget* detail_;
  QLabel* keyword_;
  QLabel* meta_;
  QPlainTextEdit* original_;
  QPlainTextEdit* value_;
  QLabel* validation_;
  ActionButton* undo_;
  ActionButton* stage_;
  QLabel* hint_;
  QWidget* noSelection_;
  QLabel* footer_;
  ActionButton* cancel_;
  ActionButton* save_;

  QLabel* choiceText_;
  ActionButton* back_;
  ActionButton* inPlace_;
  ActionButton* copy_;
  QWidget* savingRow_;
  AnimatedIcon* savingIcon_;

  QLabel* savedPath_;
  QLabel* backup_;
  QWidget* listing_;
  QLabel* readBack_;
  SearchInput* savedSearch_;
  QListView* saved_;
  SavedTagModel* savedModel_;
  rowEntrance* savedIn_;
  QWidget* unread_;
  QLabel* warning_;
  ActionButton* openFolder_;
  ActionButton* done_;

  std::uint64_t fieldsGeneration_ = ~std::uint64_t{0};
  std::uint64_t savedGeneration_ = ~std::uint64_t{0};
  int shownBody_ = 0;
};

// The window's entry of the dialog: open while an edit is active and not asking; the backdrop and
// Escape dismiss it (back to the editor from the save choice, otherwise close or ask).
dialogEntry singleFileDialogEntry(Workspace& w, syncRequest changed);

// The question before unsaved changes are dropped; only its two buttons leave it.
class SingleFileDiscardAlert final : public ScreenWidget {
  Q_OBJECT
 public:
  SingleFileDiscardAlert(Workspace& w, syncRequest changed, QWidget* parent = nullptr);
  ActionButton* keepButton() const { return keep_; }
  ActionButton* discardButton() const { return discard_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ActionButton* keep_;
  ActionButton* discard_;
};

dialogEntry singleFileDiscardAlertEntry(Workspace& w, syncRequest changed);

}  // namespace selvane::ui
