// Page 3, "处理结果": the execution's heading, counts, the five rows, failures and warnings, the
// buttons to the output tag view and the output folder, and "清空结果".
#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <vector>

#include "ui/ui_components.h"
#include "ui/screen.h"

namespace selvane::ui {

class ResultsPage final : public ScreenWidget {
  Q_OBJECT
 public:
  // outputTags: the output tag view shown in place of the summary.
  ResultsPage(Workspace& w, syncRequest changed, ScreenWidget* outputTags, QWidget* parent);
  void sync(const Workspace& w) override;

  ActionButton* summaryButton() const { return summary_; }
  ActionButton* outputTagsButton() const { return tags_; }
  ActionButton* openFolderButton() const { return openFolder_; }
  ActionButton* clearButton() const { return clear_; }
  QLabel* heading() const { return heading_; }
  QLabel* counts() const { return counts_; }
  QLabel* rowValue(std::size_t i) const { return rowValues_[i]; }
  const std::vector<QLabel*>& failureLines() const { return failures_; }
  const std::vector<QLabel*>& warningLines() const { return warnings_; }
  QLabel* emptyTitle() const { return emptyText_; }
  // 0 the empty panel, 1 the summary, 2 the output tag view.
  int shownPart() const;

 private:
  QWidget* empty_;
  QLabel* emptyText_;
  QWidget* buttons_;
  ActionButton* summary_;
  ActionButton* tags_;
  ActionButton* openFolder_;
  ActionButton* clear_;
  QStackedWidget* body_;
  QScrollArea* scroll_;
  AnimatedIcon* headingIcon_;
  QLabel* heading_;
  QLabel* counts_;
  std::vector<QLabel*> rowValues_;
  QVBoxLayout* lines_;
  std::vector<QLabel*> failures_, warnings_;
  std::vector<std::string> shownLines_;
  ScreenWidget* outputTags_;
};

}  // namespace selvane::ui
