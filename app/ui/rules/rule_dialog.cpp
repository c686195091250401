/*
 * Builds the modal rule editor as a column of labelled fields bound to the workspace's rule draft,
 * and keeps it in step with that draft. Control signals go through connectOperation, which hands
 * the shared Workspace either to a lambda or to closeRule/saveRule, together with the changed_
 * callback. sync then redraws every control from the draft and shows only the input row that the
 * chosen action needs. order_ fixes the Tab sequence, and focusNextPrevChild walks it over the
 * stops now shown, so focus never leaves the dialog. Enter saves unless a button or a multi-line
 * editor has the focus, and ruleDialogEntry ties the dialog's opening to ruleOpen.
 */
#include "ui/rules/rule_dialog.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QString>
#include <QStringLiteral>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include "ui/accessibility/focus_first.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/searchable_combo.h"
#include "ui/widgets/select.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/rule_editing.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// A field: its name, an optional description under it, then the input.
QWidget* field(const QString& name, QLabel* description, QWidget* input, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* col = vbox(w, 6);
  col->addWidget(textLabel(name, strongText(13)));
  if (description) {
    // The description and the input are reparented into the new column, so callers may create them
    // under any parent. A null description leaves the name directly over the input.
    description->setParent(w);
    col->addWidget(description);
  }
  input->setParent(w);
  col->addWidget(input);
  return w;
}

// Every text input made here gets tellFocusFirst, so the value, search and replacement fields
// share it; the tests expect each of them to announce its focus before its caret.
QLineEdit* lineInput(const QString& accessibleLabel, QWidget* parent) {
  auto* input = new QLineEdit(parent);
  input->setAccessibleName(accessibleLabel);
  input->setMinimumHeight(36);
  tellFocusFirst(input);
  return input;
}

// A Select takes its accessible label at construction; only the 36-pixel height shared with
// lineInput and the tag boxes is added here.
Select* select(const QString& accessibleLabel, QWidget* parent) {
  auto* box = new Select(accessibleLabel, parent);
  box->setMinimumHeight(36);
  return box;
}

}  // namespace

RuleDialog::RuleDialog(Workspace& w, syncRequest changed, QWidget* parent)
    : ScreenWidget(parent), w_(w), changed_(std::move(changed)) {
  setObjectName(QStringLiteral("ruleDialog"));
  setFixedWidth(570 - 2 * 24);  // the panel's padding on both sides
  auto* col = vbox(this, 16);

  auto* titleRow = new QWidget(this);
  auto* titleLayout = hbox(titleRow, 12);
  title_ = textLabel(QString(), strongText(22));
  title_->setObjectName(QStringLiteral("ruleTitle"));
  titleLayout->addWidget(title_, 1);
  close_ = smallIconButton(QStringLiteral("关闭规则编辑"), iconName::close, titleRow);
  close_->setObjectName(QStringLiteral("closeRuleButton"));
  titleLayout->addWidget(close_, 0, Qt::AlignTop);
  col->addWidget(titleRow);
  col->addWidget(textLabel(QStringLiteral("选择 Tag，定义修改方式。保存前验证输入。"), mutedText(13)));

  tag_ = new SearchableCombo(QStringLiteral("选择并搜索 Tag"), this);
  tag_->setObjectName(QStringLiteral("tagBox"));
  tag_->setMinimumHeight(36);
  auto* tagField = field(QStringLiteral("DICOM Tag"),
                         textLabel(QStringLiteral("输入名称、关键词或 Tag 编号搜索。"), mutedText(12)), tag_, this);
  sample_ = textLabel(QString(), mutedText(12));
  sample_->setObjectName(QStringLiteral("tagSample"));
  sample_->setTextFormat(Qt::PlainText);
  sample_->setWordWrap(true);
  // Caps the sample at two lines plus two pixels, so a long wrapped value cannot push the fields
  // below it down; with a 17-pixel line spacing the cap is 36.
  sample_->setMaximumHeight(2 * sample_->fontMetrics().lineSpacing() + 2);
  // The sample goes into the tag field's own column, under the tag box, not into the dialog's
  // column.
  tagField->layout()->addWidget(sample_);
  col->addWidget(tagField);

  action_ = select(QStringLiteral("编辑动作"), this);
  action_->setObjectName(QStringLiteral("actionSelect"));
  // Items are added in ruleActions() order, so a row of the select equals that action's index in
  // the array; sync and the activated binding both rely on this.
  for (const auto& a : ruleActions()) action_->addItem(text(a.label));
  actionDescription_ = textLabel(QString(), mutedText(12));
  actionDescription_->setObjectName(QStringLiteral("actionDescription"));
  actionDescription_->setWordWrap(true);
  col->addWidget(field(QStringLiteral("编辑动作"), actionDescription_, action_, this));

  value_ = lineInput(QStringLiteral("修改后的值"), this);
  value_->setObjectName(QStringLiteral("valueInput"));
  value_->setPlaceholderText(QStringLiteral("输入要写入的内容"));
  // The value, replace and source rows are kept as whole fields so that sync can hide a label
  // together with its input.
  valueField_ = field(QStringLiteral("修改后的值"), nullptr, value_, this);
  col->addWidget(valueField_);

  replaceFields_ = new QWidget(this);
  auto* replaceRow = hbox(replaceFields_, 14);
  // Created under the dialog and then reparented by field into the replace row's columns.
  search_ = lineInput(QStringLiteral("查找"), this);
  search_->setObjectName(QStringLiteral("findInput"));
  replacement_ = lineInput(QStringLiteral("替换为"), this);
  replacement_->setObjectName(QStringLiteral("replacementInput"));
  replaceRow->addWidget(field(QStringLiteral("查找"), nullptr, search_, replaceFields_), 1);
  replaceRow->addWidget(field(QStringLiteral("替换为"), nullptr, replacement_, replaceFields_), 1);
  col->addWidget(replaceFields_);

  source_ = new SearchableCombo(QStringLiteral("复制来源 Tag"), this);
  source_->setObjectName(QStringLiteral("sourceBox"));
  source_->setMinimumHeight(36);
  sourceField_ = field(QStringLiteral("来源 Tag"), nullptr, source_, this);
  col->addWidget(sourceField_);

  missing_ = select(QStringLiteral("文件中缺少这个 Tag 时"), this);
  missing_->setObjectName(QStringLiteral("missingSelect"));
  // As with actions, a row of this select is the index of its choice in missingChoices().
  for (const auto& m : missingChoices()) missing_->addItem(text(m.label));
  col->addWidget(field(QStringLiteral("文件中缺少这个 Tag 时"), nullptr, missing_, this));

  error_ = new AlertLabel(13, this);
  error_->setObjectName(QStringLiteral("ruleError"));
  error_->setProperty("tone", "danger");
  error_->setWordWrap(true);
  col->addWidget(error_);

  auto* footer = new QWidget(this);
  auto* footerRow = hbox(footer, 9, {0, 10, 0, 0});
  footerRow->addWidget(new AnimatedIcon(iconName::shield, 14, mutedColor(), footer));
  footerRow->addWidget(textLabel(QStringLiteral("DICOM VR 校验"), mutedText(11)));
  footerRow->addStretch(1);
  cancel_ = actionButton(QStringLiteral("取消"), std::nullopt, false, footer);
  cancel_->setObjectName(QStringLiteral("cancelRuleButton"));
  save_ = actionButton(QStringLiteral("保存规则"), iconName::check, true, footer);
  save_->setObjectName(QStringLiteral("saveRuleButton"));
  footerRow->addWidget(cancel_);
  footerRow->addWidget(save_);
  col->addWidget(footer);

  // Fields first, in the order they stand, then the buttons, the close button last.
  order_ = {tag_, action_, value_, search_, replacement_, source_, missing_, error_, cancel_, save_, close_};
  // Links each stop to the next, from tag_ to action_ through save_ to close_. No link runs from
  // close_ back to tag_; focusNextPrevChild does the wrap.
  for (std::size_t i = 1; i < order_.size(); ++i) setTabOrder(order_[i - 1], order_[i]);

  // Each picker ignores a negative index, which means no choice. Otherwise it passes the index and
  // the picked text, as bytes, to the workspace.
  connectOperation(tag_, &SearchableCombo::picked, w_, changed_, [](Workspace& s, int i, const QString& t) {
    if (i >= 0) pickRuleTag(s, static_cast<std::size_t>(i), bytes(t));
  });
  connectOperation(source_, &SearchableCombo::picked, w_, changed_, [](Workspace& s, int i, const QString& t) {
    if (i >= 0) pickRuleSource(s, static_cast<std::size_t>(i), bytes(t));
  });
  connectOperation(action_, &QComboBox::activated, w_, changed_, [](Workspace& s, int i) {
    if (i >= 0) pickRuleAction(s, static_cast<std::size_t>(i));
  });
  connectOperation(missing_, &QComboBox::activated, w_, changed_, [](Workspace& s, int i) {
    if (i >= 0) pickRuleMissing(s, static_cast<std::size_t>(i));
  });
  // Text edits write straight into the draft with no check; the refusals shown in error_ come only
  // when a save is tried.
  connectOperation(value_, &QLineEdit::textEdited, w_, changed_,
                   [](Workspace& s, const QString& t) { s.draft.value = bytes(t); });
  connectOperation(search_, &QLineEdit::textEdited, w_, changed_,
                   [](Workspace& s, const QString& t) { s.draft.search = bytes(t); });
  connectOperation(replacement_, &QLineEdit::textEdited, w_, changed_,
                   [](Workspace& s, const QString& t) { s.draft.replacement = bytes(t); });
  // The close button and Cancel both run closeRule, the same close the dialog entry uses, so
  // neither of them saves.
  connectOperation(close_, &QToolButton::clicked, w_, changed_, closeRule);
  connectOperation(cancel_, &QPushButton::clicked, w_, changed_, closeRule);
  connectOperation(save_, &QPushButton::clicked, w_, changed_, saveRule);
}

void RuleDialog::sync(const Workspace& w) {
  const ruleDraft& d = w.draft;
  // A draft index of 0 or more edits an existing rule; a negative one, as openRule with -1 gives,
  // adds a new rule.
  title_->setText(d.index >= 0 ? QStringLiteral("编辑规则") : QStringLiteral("添加编辑规则"));
  // Set only when it differs, so repeated syncs leave the dialog's accessible name alone.
  if (accessibleName() != title_->text()) setAccessibleName(title_->text());  // the dialog's name
  // The target box gets tagChoices(w, true) and the source box below gets tagChoices(w, false);
  // the tests see 5 choices here against 7 there.
  tag_->sync(tagChoices(w, true), d.tag);
  const auto sample = sampleLine(w);
  // The sample row is hidden entirely when there is no sample, as before any tag is picked.
  sample_->setVisible(sample.has_value());
  sample_->setText(sample ? text(*sample) : QString());

  const ruleAction* action = actionByLabel(d.action);
  // actionByLabel returns a pointer into ruleActions(), so subtracting the array's start gives the
  // select's row: the third action yields 2. An unknown label gives -1.
  action_->sync(action ? static_cast<int>(action - ruleActions().data()) : -1);
  actionDescription_->setText(action ? text(action->description) : QString());
  // An unknown action is looked up under an empty ID. All three rows are shown or hidden from this
  // single ruleInputs result, so at most one input row is visible.
  const ruleInputs inputs = inputsOf(action ? action->ID : std::string_view());
  valueField_->setVisible(inputs == ruleInputs::value);
  replaceFields_->setVisible(inputs == ruleInputs::searchReplace);
  sourceField_->setVisible(inputs == ruleInputs::source);
  // Hidden inputs are filled too, so switching the action back shows the text the draft still
  // holds.
  showText(value_, text(d.value));
  showText(search_, text(d.search));
  showText(replacement_, text(d.replacement));
  source_->sync(tagChoices(w, false), d.source);

  // Falls back to the first choice when the draft's label matches none; if labels repeat, the last
  // match wins.
  int missing = 0;
  for (std::size_t i = 0; i < missingChoices().size(); ++i) {
    if (missingChoices()[i].label == d.missing) missing = static_cast<int>(i);
  }
  missing_->sync(missing);
  // The error row shows only while the workspace holds a refusal message.
  error_->setVisible(!w.ruleError.empty());
  error_->setMessage(text(w.ruleError));
}

bool RuleDialog::focusNextPrevChild(bool next) {
  // Tab stays in the dialog: what lies under the backdrop is out of reach while it is open.
  std::vector<QWidget*> stops;
  for (QWidget* stop : order_) {
    if (stop->isVisibleTo(this) && stop->isEnabled() && (stop->focusPolicy() & Qt::TabFocus)) stops.push_back(stop);
  }
  // With no stop to go to, returning false reports that the focus did not move.
  if (stops.empty()) return false;
  // If the focus is on none of the stops, i stays 0 and the first stop takes the focus in either
  // direction.
  const auto at = std::find(stops.begin(), stops.end(), QApplication::focusWidget());
  std::size_t i = 0;
  if (at != stops.end()) {
    const std::size_t here = static_cast<std::size_t>(at - stops.begin());
    // Wraps both ways: with 7 stops, next from index 6 gives (6+1)%7 = 0, and previous from index
    // 0 gives (0+7-1)%7 = 6.
    i = next ? (here + 1) % stops.size() : (here + stops.size() - 1) % stops.size();
  }
  stops[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void RuleDialog::showEvent(QShowEvent* event) {
  ScreenWidget::showEvent(event);
  // Each time the dialog is shown, the tag box takes the focus, after the base class has handled
  // the show.
  tag_->setFocus(Qt::OtherFocusReason);
}

void RuleDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    // Every other key, Escape among them, goes to the base class.
    ScreenWidget::keyPressEvent(event);
    return;
  }
  QWidget* focus = QApplication::focusWidget();
  if (qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)) {
    event->ignore();  // a new line in a multi-line field
    return;
  }
  // Accepted, so the Enter does not travel on to the dialog's parent.
  event->accept();
  if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
    button->click();  // Enter on a button presses that button
    return;
  }
  // Only what the tag boxes show: typed text that is no choice names no tag.
  saveRuleAsShown(w_, tag_->showsBound(), source_->showsBound());
  // changed_ may be empty; when it is set, it runs after the save attempt whatever its outcome, as
  // it does for the buttons.
  if (changed_) changed_();
}

dialogEntry ruleDialogEntry(Workspace& w, syncRequest changed) {
  // The dialog is created without a parent. The entry pairs it with the ruleOpen check and with
  // closeRule as its close action.
  return {[](const Workspace& s) { return s.ruleOpen; }, closeRule, new RuleDialog(w, std::move(changed))};
}

}  // namespace selvane::ui
