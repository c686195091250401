// Page 3, "处理结果": the execution's heading, counts, the five rows, failures and warnings, the
// buttons to the output tag view and the output folder, and "清空结果".
#pragma once

#include <string>
#include <vector>

#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/screen.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/page_tab_list.h"
#include "workspace/workspace.h"

namespace selvane::ui {

class ResultsPage final : public ScreenWidget {
  Q_OBJECT
 public:
  // outputTags: the output tag view shown in place of the summary.
  ResultsPage(Workspace& w, const syncRequest& changed, ScreenWidget* outputTags, QWidget* parent);
  void sync(const Workspace& w) override;

 private:
  QWidget* empty_;
  QLabel* emptyText_;
  QWidget* buttons_;
  PageTabList* views_;
  ActionButton* summary_;
  ActionButton* tags_;
  ActionButton* openFolder_;
  ActionButton* clear_;
  QStackedWidget* body_;
  QScrollArea* scroll_;
  AnimatedIcon* headingIcon_;
  AlertLabel* heading_;
  QLabel* counts_;
  QString announced_;  // the outcome last told to a screen reader; empty without a result
  std::vector<QLabel*> rowValues_;
  QVBoxLayout* lines_;
  std::vector<QLabel*> failures_, warnings_;
  std::vector<std::string> shownLines_;
  ScreenWidget* outputTags_;
};

}  // namespace selvane::ui
