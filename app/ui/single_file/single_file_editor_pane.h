// The editor's main pane: the field list beside the detail of the chosen field.
#pragma once

#include <cstdint>

#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QWidget>

#include "ui/single_file/row_entrance.h"
#include "ui/single_file/single_field_model.h"
#include "ui/single_file/single_file_pane.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/search_input.h"
#include "workspace/engine_types.h"
#include "workspace/workspace.h"

class QPlainTextEdit;

namespace selvane::ui {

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
