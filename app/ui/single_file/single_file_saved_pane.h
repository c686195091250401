// The editor's saved pane: the saved file read back from disk, or a warning.
#pragma once

#include <cstdint>

#include <QHideEvent>
#include <QLabel>
#include <QListView>
#include <QWidget>

#include "ui/single_file/row_entrance.h"
#include "ui/single_file/saved_tag_model.h"
#include "ui/single_file/single_file_pane.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/search_input.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class SingleFileSavedPane final : public SingleFilePane {
  Q_OBJECT
 public:
  SingleFileSavedPane(Workspace& w, const syncRequest& changed, QWidget* parent);
  void sync(const Workspace& w) override;
  // The finish.
  QWidget* firstFocus() const override;

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  QLabel* path_;
  // hideEvent empties this line's message on every hide made by the program.
  AlertLabel* backup_;
  QWidget* listing_;
  SearchInput* search_;
  QListView* list_;
  SavedTagModel* model_;
  rowEntrance* listIn_;
  QWidget* unread_;
  ActionButton* openFolder_;
  ActionButton* done_;
  // Starts at the largest value, so the first sync always sees a different generation and scrolls
  // the list to the top.
  std::uint64_t generation_ = ~std::uint64_t{0};
};

}  // namespace selvane::ui
