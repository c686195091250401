/*
 * Builds the results page: an empty panel while the workspace holds no result, then a row of view,
 * folder and clear buttons over a stack holding either a scrolling summary or the output tag view
 * passed in. The constructor lays out the fixed widgets once, including one value label per row
 * taken from a default result, and ties each button to a workspace action followed by the changed
 * callback. sync reads the workspace each time it is called: it picks what is visible, fills the
 * heading, counts and row values, tells a screen reader a new outcome once, and rebuilds the
 * failure and warning labels only when their texts change. Row labels are reused by index, so sync
 * needs resultRows to give as many rows for any result as for the default one.
 */
#include "ui/results/results_page.h"

#include <string>
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLatin1Char>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QString>
#include <QStringLiteral>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/page_tab_list.h"
#include "ui/widgets/text_label.h"
#include "workspace/batch_run.h"
#include "workspace/output_preview.h"
#include "workspace/records.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// Colour of the heading icon for a tone; any tone other than success or muted falls to the warning
// colour.
const QColor& toneColour(headingTone tone) {
  switch (tone) {
    case headingTone::success: return successColor();
    case headingTone::muted: return mutedColor();
    default: return warningColor();
  }
}

// Tone name set on the heading, chosen by the same cases as toneColour so the text and the icon
// agree.
const char* toneName(headingTone tone) {
  switch (tone) {
    case headingTone::success: return "success";
    case headingTone::muted: return "muted";
    default: return "warning";
  }
}

}  // namespace

// The button lambdas keep a reference to w, so the workspace must outlive the page; changed is
// copied into each of them.
ResultsPage::ResultsPage(Workspace& w, const syncRequest& changed, ScreenWidget* outputTags, QWidget* parent)
    : ScreenWidget(parent), outputTags_(outputTags) {
  setObjectName(QStringLiteral("resultsPage"));
  auto* col = vbox(this, 20);
  col->addWidget(sectionTitle(QStringLiteral("YOUR OUTPUT"), QStringLiteral("处理结果"),
                              QStringLiteral("清空保留文件、规则与输出目录；同名文件不会覆盖。"), this));

  empty_ = emptyPanel(iconName::check, QStringLiteral("完成后，在这里查看结果"), QString(), this);
  empty_->setObjectName(QStringLiteral("resultsEmpty"));
  // The empty panel's message is taken as its last QLabel child; with no label emptyText_ stays
  // null and sync leaves the message alone.
  const auto labels = empty_->findChildren<QLabel*>();
  emptyText_ = labels.isEmpty() ? nullptr : labels.back();
  col->addWidget(empty_, 1);

  buttons_ = new QWidget(this);
  auto* row = hbox(buttons_, 10);
  // The two view buttons are the tabs of one list; the folder and clear buttons sit outside it,
  // pushed to the right by the stretch.
  views_ = new PageTabList(QStringLiteral("结果视图"), Qt::Horizontal, 10, buttons_);
  views_->setObjectName(QStringLiteral("resultViews"));
  summary_ = actionButton(QStringLiteral("结果概要"), iconName::checkCircle, true, views_);
  summary_->setObjectName(QStringLiteral("showSummaryButton"));
  tags_ = actionButton(QStringLiteral("查看输出文件 Tag"), iconName::columns, false, views_);
  tags_->setObjectName(QStringLiteral("showOutputTagsButton"));
  views_->add(summary_);
  views_->add(tags_);
  openFolder_ = actionButton(QStringLiteral("打开输出目录"), iconName::folder, false, buttons_);
  openFolder_->setObjectName(QStringLiteral("openOutputFolderButton"));
  clear_ = actionButton(QStringLiteral("清空结果"), iconName::refresh, false, buttons_);
  clear_->setObjectName(QStringLiteral("clearResultsButton"));
  row->addWidget(views_);
  row->addStretch(1);
  row->addWidget(openFolder_);
  row->addWidget(clear_);
  col->addWidget(buttons_);

  body_ = new QStackedWidget(this);
  scroll_ = verticalScroller(body_);
  scroll_->setObjectName(QStringLiteral("resultsSummary"));
  scroll_->setFocusPolicy(Qt::NoFocus);  // its texts are the Tab stops, and scroll into view
  auto* content = new QWidget(scroll_);
  auto* summaryColumn = vbox(content, 24);

  auto* headingRow = new QWidget(content);
  auto* hrow = hbox(headingRow, 14);
  // Starts in the success colour; sync recolours it from each result's tone.
  headingIcon_ = new AnimatedIcon(iconName::checkCircle, 30, successColor(), headingRow);
  hrow->addWidget(headingIcon_, 0, Qt::AlignTop);
  auto* headingText = new QVBoxLayout();
  headingText->setSpacing(4);
  // The outcome is told to a screen reader when it comes, with its counts, and both can be reached
  // by the keyboard as the rows below can.
  heading_ = new AlertLabel(23, headingRow);
  QFont headingFont = heading_->font();
  headingFont.setWeight(QFont::DemiBold);
  heading_->setFont(headingFont);
  heading_->setObjectName(QStringLiteral("resultHeading"));
  counts_ = selectableLabel(QString(), 13, headingRow);
  counts_->setProperty("muted", true);
  counts_->setObjectName(QStringLiteral("resultCounts"));
  // Both take Tab focus so a keyboard user can reach the outcome as well as the rows.
  heading_->setFocusPolicy(Qt::StrongFocus);
  counts_->setFocusPolicy(Qt::StrongFocus);
  headingText->addWidget(heading_);
  headingText->addWidget(counts_);
  hrow->addLayout(headingText, 1);
  summaryColumn->addWidget(headingRow);

  auto* rows = new QVBoxLayout();
  rows->setSpacing(0);
  // A default result is used only for the row labels and their count; sync fills row i's value
  // from the same index, so five rows give resultValue0 to resultValue4.
  for (const auto& [label, value] : resultRows(workspaceResult{})) {
    auto* r = new QWidget(content);
    auto* rl = hbox(r, 24, {0, 12, 0, 12});
    QLabel* name = textLabel(text(label), mutedText(13), r);
    name->setFixedWidth(130);
    // The value is what a screen reader reads as the label's name; the row label describes it.
    QLabel* shown = selectableLabel(QString(), 13, r);
    // The size is read before the push below, so the first row is named resultValue0.
    shown->setObjectName(QStringLiteral("resultValue%1").arg(rowValues_.size()));
    shown->setAccessibleDescription(text(label));
    shown->setWordWrap(true);
    shown->setFocusPolicy(Qt::StrongFocus);
    name->setBuddy(shown);
    rl->addWidget(name, 0, Qt::AlignTop);
    rl->addWidget(shown, 1);
    rowValues_.push_back(shown);
    rows->addWidget(r);
    rows->addWidget(divider(content));
  }
  summaryColumn->addLayout(rows);
  // Left empty here; sync adds failure and warning labels into it, after the rows and before the
  // closing stretch.
  lines_ = new QVBoxLayout();
  lines_->setSpacing(8);
  summaryColumn->addLayout(lines_);
  summaryColumn->addStretch(1);
  scroll_->setWidget(content);
  body_->addWidget(scroll_);
  // With no output tag view the stack holds only the summary, and sync keeps showing the summary.
  if (outputTags_) body_->addWidget(outputTags_);
  col->addWidget(body_, 1);

  // Each button changes the workspace and then calls changed; the page switches views only when
  // sync runs again.
  connect(summary_, &QPushButton::clicked, this, [&w, changed] {
    hideOutputTags(w);
    changed();
  });
  connect(tags_, &QPushButton::clicked, this, [&w, changed] {
    showOutputTags(w);
    changed();
  });
  connect(openFolder_, &QPushButton::clicked, this, [&w, changed] {
    openResultDirectory(w);
    changed();
  });
  // After clearing, the next sync finds no result and shows the empty panel.
  connect(clear_, &QPushButton::clicked, this, [&w, changed] {
    w.clearResults();
    changed();
  });
}

void ResultsPage::sync(const Workspace& w) {
  // One flag drives all three areas: without a result only the empty panel shows.
  const bool has = w.result.has_value();
  empty_->setVisible(!has);
  buttons_->setVisible(has);
  body_->setVisible(has);
  if (!has) {
    if (emptyText_) emptyText_->setText(text(resultEmptyText(w)));
    // Forgetting the told outcome makes the next result be told even when it reads the same as the
    // one before the clear.
    announced_.clear();
    return;
  }
  const workspaceResult& r = *w.result;
  // Without inspectable output the view tabs and folder button hide, while the clear button stays.
  const bool outputs = canInspectOutput(w);
  // The tag view needs outputs too, so a visible flag left on when outputs cannot be inspected
  // still shows the summary.
  const bool tagView = outputs && w.outputTags.visible;
  views_->setVisible(outputs);
  openFolder_->setVisible(outputs);
  summary_->setPrimary(!w.outputTags.visible);
  tags_->setPrimary(w.outputTags.visible);
  markCurrent(summary_, !w.outputTags.visible);
  markCurrent(tags_, w.outputTags.visible);
  // The folder button waits only for a running job; the clear button follows canImportSources,
  // which also depends on other workspace state such as an open rule.
  openFolder_->setEnabled(w.busy.empty());
  clear_->setEnabled(w.canImportSources());

  // Returns before filling the summary; its texts are refreshed the next time the summary is
  // shown.
  if (tagView && outputTags_) {
    body_->setCurrentWidget(outputTags_);
    outputTags_->sync(w);
    return;
  }
  body_->setCurrentWidget(scroll_);
  const resultHeading h = resultHeadingOf(r);
  const QString counts = text(resultCountsText(r));
  heading_->setAccessibleDescription(counts);
  heading_->setTextQuietly(text(h.text));  // told below, when the outcome is another
  setTone(heading_, toneName(h.tone));
  headingIcon_->setColour(toneColour(h.tone));
  counts_->setText(counts);
  const auto rows = resultRows(r);
  // The outcome joins heading, counts and every row value with newlines, so a change in any of
  // them counts as a new outcome to tell.
  QString outcome = heading_->text() + QLatin1Char('\n') + counts;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Indexes rowValues_ by this result's rows, which must not outnumber the labels made in the
    // constructor.
    rowValues_[i]->setText(text(rows[i].second));
    outcome += QLatin1Char('\n') + rowValues_[i]->text();
  }
  // A new result is told once, when it is first shown, however often the page is drawn or
  // visited.
  if (outcome != announced_) {
    announced_ = outcome;
    heading_->announce();
  }

  // Failure and warning lines are made again only when they changed.
  std::vector<std::string> lines;
  // Failures go first and warnings after, so an index below Failures.size() marks a failure line.
  lines.reserve(r.Failures.size() + r.Warnings.size());
  for (const auto& f : r.Failures) lines.push_back(failureText(f));
  for (const auto& warning : r.Warnings) lines.push_back(warning);
  // Unchanged texts keep their labels, so a label holding focus is not destroyed on every redraw.
  if (lines == shownLines_) return;
  // Deleting a widget also removes it from lines_.
  for (QLabel* l : failures_) delete l;
  for (QLabel* l : warnings_) delete l;
  failures_.clear();
  warnings_.clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // With 2 failures and 1 warning, i = 0 and 1 are failures and i = 2 is a warning.
    const bool failure = i < r.Failures.size();
    // Made on the scroll area's content widget so the lines scroll with the rows.
    QLabel* line = selectableLabel(text(lines[i]), 13, scroll_->widget());
    line->setWordWrap(true);
    line->setFocusPolicy(Qt::StrongFocus);
    line->setObjectName(failure ? QStringLiteral("failureLine") : QStringLiteral("warningLine"));
    setTone(line, failure ? "danger" : "warning");
    lines_->addWidget(line);
    (failure ? failures_ : warnings_).push_back(line);
  }
  shownLines_ = std::move(lines);
}

}  // namespace selvane::ui
