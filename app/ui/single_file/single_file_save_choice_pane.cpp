/*
 * Builds the pane where a single-file edit chooses where its staged values go, and keeps the pane
 * current from the workspace. The constructor lays out the choice text, a fixed explanation, three
 * buttons and a saving row. The back button returns to editing through backToEditing. The two save
 * buttons both call saveSingleEdits, with true for the current path and false for a copy. sync
 * reads only singleEdit: it sets the text from singleFileSaveChoiceText, and the saving flag
 * drives the buttons, the saving row and the spinner.
 */
#include "ui/single_file/single_file_save_choice_pane.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QString>
#include <QStringLiteral>
#include <QWidget>

#include "ui/single_file/pane_parts.h"
#include "ui/single_file/single_file_pane.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/text_label.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {

SingleFileSaveChoicePane::SingleFileSaveChoicePane(Workspace& w, const syncRequest& changed, QWidget* parent)
    : SingleFilePane(parent) {
  setObjectName(QStringLiteral("saveChoicePane"));
  auto* col = vbox(this, 12);
  text_ = textLabel(QString(), plainText(15), this);
  text_->setObjectName(QStringLiteral("choiceText"));
  col->addWidget(text_);
  auto* explain = textLabel(
      QStringLiteral("另存为会保留当前文件。保存到当前路径会先创建原文件备份，并校验写入后的标签及像素数据。"),
      mutedText(13), this);
  explain->setWordWrap(true);
  col->addWidget(explain);
  col->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  back_ = actionButton(QStringLiteral("返回编辑"), iconName::sliders, false, this);
  back_->setObjectName(QStringLiteral("backButton"));
  inPlace_ = actionButton(QStringLiteral("保存到当前路径"), iconName::check, false, this);
  inPlace_->setObjectName(QStringLiteral("inPlaceButton"));
  copy_ = actionButton(QStringLiteral("另存为…"), iconName::folder, true, this);
  copy_->setObjectName(QStringLiteral("copyButton"));
  buttons->addWidget(back_);
  // The stretch keeps the back button at the left edge and pushes the two save choices to the
  // right.
  buttons->addStretch(1);
  buttons->addWidget(inPlace_);
  buttons->addWidget(copy_);
  col->addLayout(buttons);
  savingRow_ = new QWidget(this);
  savingRow_->setObjectName(QStringLiteral("savingRow"));
  auto* saving = hbox(savingRow_, 8);
  savingIcon_ = new AnimatedIcon(iconName::refresh, 15, accentColor(), savingRow_);
  savingIcon_->setObjectName(QStringLiteral("savingIcon"));
  saving->addWidget(savingIcon_);
  saving->addWidget(textLabel(QStringLiteral("正在保存并校验，请稍候…"), mutedText(12), savingRow_));
  saving->addStretch(1);
  col->addWidget(savingRow_);

  connectOperation(back_, &QPushButton::clicked, w, changed, backToEditing);
  connectOperation(inPlace_, &QPushButton::clicked, w, changed, [](Workspace& s) { saveSingleEdits(s, true); });
  connectOperation(copy_, &QPushButton::clicked, w, changed, [](Workspace& s) { saveSingleEdits(s, false); });
}

QWidget* SingleFileSaveChoicePane::firstFocus() const { return copy_; }

void SingleFileSaveChoicePane::sync(const Workspace& w) {
  const auto& e = w.singleEdit;
  showText(text_, text(singleFileSaveChoiceText(e)));
  // All three buttons follow the saving flag, so neither a second save nor a return to editing can
  // start while a save runs; they are enabled again once the flag clears.
  for (ActionButton* b : {back_, inPlace_, copy_}) b->setEnabled(!e.saving);
  // The saving row and its spinner follow the same flag, so they are shown only while the save
  // runs.
  savingRow_->setVisible(e.saving);
  savingIcon_->setSpinning(e.saving, QStringLiteral("single-file-saving"));
}

}  // namespace selvane::ui
