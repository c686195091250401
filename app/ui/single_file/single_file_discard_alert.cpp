/*
 * Builds the question asked while the workspace's single-file edit is in discard mode, and the
 * dialog entry that shows it. The constructor lays out a title, a note and two buttons. Both
 * buttons answer through answerSingleFileDiscard: the keep button passes false and the discard
 * button passes true. When the widget is shown, focus goes to the keep button, and key presses are
 * offered to the focused button first. The entry shows the widget only in discard mode, answers
 * Escape like the keep button and bounds the widget's size by the area.
 */
#include "ui/single_file/single_file_discard_alert.h"

#include <array>
#include <optional>
#include <utility>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSize>
#include <QStringLiteral>
#include <QWidget>

#include "ui/screen.h"
#include "ui/single_file/pane_parts.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {

SingleFileDiscardAlert::SingleFileDiscardAlert(Workspace& w, syncRequest changed, QWidget* parent)
    : ScreenWidget(parent) {
  setAccessibleName(QStringLiteral("放弃未保存的修改？"));
  setAccessibleDescription(QStringLiteral("此文件的修改尚未写入磁盘。"));  // heard with the question
  auto* col = vbox(this, 12);
  col->addWidget(textLabel(QStringLiteral("放弃未保存的修改？"), strongText(17), this));
  col->addWidget(textLabel(QStringLiteral("此文件的修改尚未写入磁盘。"), mutedText(13), this));
  col->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addStretch(1);
  keep_ = actionButton(QStringLiteral("继续编辑"), std::nullopt, false, this);
  keep_->setObjectName(QStringLiteral("keepButton"));
  discard_ = actionButton(QStringLiteral("放弃修改"), std::nullopt, true, this);
  discard_->setObjectName(QStringLiteral("discardButton"));
  buttons->addWidget(keep_);
  buttons->addWidget(discard_);
  col->addLayout(buttons);
  // The keep button gets a copy of changed, and only the second connection takes it by move;
  // swapping the two connections would hand the discard button a moved-from request.
  connectOperation(keep_, &QPushButton::clicked, w, changed, [](Workspace& s) { answerSingleFileDiscard(s, false); });
  connectOperation(discard_, &QPushButton::clicked, w, std::move(changed),
                   [](Workspace& s) { answerSingleFileDiscard(s, true); });
}

void SingleFileDiscardAlert::showEvent(QShowEvent* event) {
  ScreenWidget::showEvent(event);
  keep_->setFocus(Qt::OtherFocusReason);  // the safe answer first
}

void SingleFileDiscardAlert::keyPressEvent(QKeyEvent* event) {
  if (!pressFocusedButton(event)) ScreenWidget::keyPressEvent(event);
}

dialogEntry singleFileDiscardAlertEntry(Workspace& w, syncRequest changed) {
  // No close: the backdrop does not answer the question. Escape answers "继续编辑", which loses
  // nothing.
  dialogEntry entry{[](const Workspace& s) { return s.singleEdit.mode == singleEditMode::discard; },
                    {},
                    new SingleFileDiscardAlert(w, std::move(changed))};
  entry.escape = [](Workspace& s) { answerSingleFileDiscard(s, false); };
  // The size is the smaller of 440×180 and the area less 64 on each side: a 600×400 area allows
  // 536×336, so the alert stays 440×180, while a 400×200 area shrinks it to 336×136.
  entry.look.size = [](const Workspace&, QSize area) { return QSize(440, 180).boundedTo(area - QSize(64, 64)); };
  return entry;
}

}  // namespace selvane::ui
