/*
 * Builds and refreshes the widget for one rule's row: a fixed-width position column, then a body
 * of name and tag, sample → outcome and detail lines, then the switch, edit and delete controls.
 * The constructor lays everything out once and forwards each control's click as a RuleRow signal.
 * sync fills every text from a model row, names the controls after the rule's keyword and enables
 * them only while idle. The row's accessible name is the model's spoken summary, while its text
 * labels are set not to speak for themselves. paintEvent draws only a one-pixel line along the
 * bottom.
 */
#include "ui/rules/rule_row.h"

#include <array>
#include <map>

#include <QAbstractButton>
#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLatin1Char>
#include <QPaintEvent>
#include <QPainter>
#include <QRect>
#include <QSizePolicy>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/rules/rule_list_model.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/switch.h"
#include "ui/widgets/text_label.h"
#include "workspace/rule_editing.h"

namespace selvane::ui {

namespace {

// The system's fixed-width font, set to an exact pixel size rather than a point size.
QFont monospace(int pixelSize) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(pixelSize);
  return f;
}

// One line of a row, cut with an ellipsis at the width it is given, in a tone of the theme
// ("muted", "accent", or none for the text colour). The row speaks for it.
ElidedLabel* rowText(int pixelSize, const char* tone, QWidget* parent, int weight = 400) {
  auto* l = new ElidedLabel(pixelSize, false, weight, parent);
  l->setSpeaksForItself(false);
  l->setSizedByText(true);
  l->setLineBreaksAsBlanks(true);
  if (tone) l->setProperty("tone", tone);
  return l;
}

}  // namespace

RuleRow::RuleRow(QWidget* parent) : QWidget(parent) {
  auto* row = hbox(this, 18, {0, 24, 0, 24});
  position_ = textLabel(QString(), mutedText(12));
  position_->setFont(monospace(12));
  // The fixed width keeps the body column at the same x in every row, whatever the length of the
  // position text.
  position_->setFixedWidth(28);
  row->addWidget(position_, 0, Qt::AlignTop);

  auto* body = new QVBoxLayout();
  body->setSpacing(10);
  auto* first = new QHBoxLayout();
  first->setSpacing(10);
  name_ = rowText(17, nullptr, this, 600);
  // Name and tag share a baseline even though their sizes differ (17 px against 11 px).
  first->addWidget(name_, 0, Qt::AlignBaseline);
  tag_ = rowText(11, "muted", this);
  tag_->setFont(monospace(11));
  first->addWidget(tag_, 0, Qt::AlignBaseline);
  first->addStretch(1);
  body->addLayout(first);

  auto* second = new QHBoxLayout();
  second->setSpacing(16);
  sample_ = rowText(14, "muted", this);
  // The sample is capped at 260 px. The outcome has an Ignored horizontal policy and stretch 1, so
  // it takes the remaining width and can shrink below its text, which makes a long outcome get cut
  // instead of widening the row.
  sample_->setMaximumWidth(260);
  second->addWidget(sample_);
  second->addWidget(new AnimatedIcon(iconName::arrow, 15, mutedColor(), this));
  outcome_ = rowText(14, "accent", this);
  outcome_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  second->addWidget(outcome_, 1);
  body->addLayout(second);

  detail_ = rowText(11, "muted", this);
  body->addWidget(detail_);
  row->addLayout(body, 1);

  switch_ = new Switch(QString(), this);
  edit_ = smallIconButton(QString(), iconName::edit, this);
  remove_ = smallIconButton(QString(), iconName::trash, this);
  for (QWidget* control : std::initializer_list<QWidget*>{switch_, edit_, remove_}) {
    row->addWidget(control, 0, Qt::AlignVCenter);
  }
  // Clicks become RuleRow signals, and the clicked(bool) signal of the switch carries its checked
  // state into toggled.
  connect(switch_, &QAbstractButton::clicked, this, &RuleRow::toggled);
  connect(edit_, &QToolButton::clicked, this, &RuleRow::editRequested);
  connect(remove_, &QToolButton::clicked, this, &RuleRow::removeRequested);
}

void RuleRow::sync(const RuleListModel::row& r, bool idle) {
  // Every sync passes here: an unchanged name sends no accessibility event.
  if (const QString name = accessibleRow(r); name != accessibleName()) setAccessibleName(name);
  position_->setText(text(r.texts.position));
  name_->setFullText(text(r.texts.name));
  tag_->setFullText(text(r.texts.tag));
  sample_->setFullText(text(r.texts.sample));
  outcome_->setFullText(text(r.texts.outcome));
  detail_->setFullText(text(r.texts.detail));
  // Each control's name includes the rule's keyword, so the switches and buttons of different rows
  // are told apart when spoken.
  switch_->setAccessibleName(QStringLiteral("启用 ") + r.keyword);
  switch_->sync(r.enabled);
  edit_->setLabel(QStringLiteral("编辑 ") + r.keyword);
  remove_->setLabel(QStringLiteral("删除 ") + r.keyword);
  // While not idle, every control is disabled, but the texts above are still updated.
  for (QWidget* control : std::initializer_list<QWidget*>{switch_, edit_, remove_}) control->setEnabled(idle);
}

QString RuleRow::shownText() const {
  // Position is a plain QLabel, so its text is shown as set. The others report their full text
  // rather than the cut one. The fields are joined with '|'.
  return QStringList{position_->text(),   name_->fullText(),    tag_->fullText(),
                     sample_->fullText(), outcome_->fullText(), detail_->fullText()}
      .join(QLatin1Char('|'));
}

void RuleRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Only a one-pixel line in the line colour along the bottom edge is painted.
  p.fillRect(QRect(0, height() - 1, width(), 1), lineColor());
}

}  // namespace selvane::ui
