// The single-file editor's first pane: the file's fields, searchable, beside the detail of the
// chosen one (its original value, the new value checked by the engine on every keystroke, undo and
// stage), over the footer with the count and the way on to the save choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QStyledItemDelegate>

#include "ui/filtered_model.h"
#include "ui/single_file_ui.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/search_input.h"

class QPlainTextEdit;

namespace selvane::ui {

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

// singleFileEditor.
class SingleFileEditorPane final : public SingleFilePane {
  Q_OBJECT
 public:
  SingleFileEditorPane(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w) override;
  // The search.
  QWidget* firstFocus() const override;

 private:
  SearchInput* search_;
  QListView* fields_;
  SingleFieldModel* model_;
  rowEntrance* fieldsIn_;
  QStackedWidget* detail_;
  QWidget* selected_;
  QLabel* keyword_;
  QLabel* meta_;
  QPlainTextEdit* original_;
  QPlainTextEdit* value_;
  AlertLabel* validation_;
  ActionButton* undo_;
  ActionButton* stage_;
  QLabel* hint_;
  QWidget* noSelection_;
  AlertLabel* footer_;
  ActionButton* cancel_;
  ActionButton* save_;
  std::uint64_t generation_ = ~std::uint64_t{0};
  // The file whose staged count the footer last showed, and that count.
  std::weak_ptr<const SingleFileEditSnapshot> stagedOf_;
  std::size_t staged_ = 0;
  bool focusValue_ = false;
};

}  // namespace selvane::ui
