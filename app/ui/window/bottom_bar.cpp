/*
 * Builds the bar under the batch pages and keeps it in step with the workspace. The constructor
 * lays out a folder icon, an output-directory button that holds a caption and a path label, a
 * state label, the preview and write buttons, and a footer with a note and the version. Each
 * button runs its operation through connectOperation together with the sync request. sync() reads
 * the workspace to set each control's enabled state, the path text, the state message and its
 * tone, and the footer note.
 */
#include "ui/window/bottom_bar.h"

#include <functional>
#include <utility>

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QWidget>

#include "identity.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/alert_label.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/plain_button.h"
#include "ui/widgets/style.h"
#include "ui/widgets/text_label.h"
#include "workspace/batch_run.h"
#include "workspace/workspace.h"

namespace selvane::ui {

BottomBar::BottomBar(Workspace& w, syncRequest changed, std::function<void()> runPreview,
                     std::function<void()> runExecute, QWidget* parent)
    : QWidget(parent) {
  auto* col = vbox(this, 0);

  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("bottomBar"));
  bar->setFixedHeight(82);
  // The margins are 28 px at the sides and 15 px above and below inside the fixed 82-pixel bar.
  auto* row = hbox(bar, 16, {28, 15, 28, 15});
  row->addWidget(new AnimatedIcon(iconName::folder, 21, mutedColor(), bar));

  output_ = plainButton(QStringLiteral("选择输出目录"), bar);
  output_->setObjectName(QStringLiteral("outputDirectoryButton"));
  output_->setMinimumWidth(0);
  // An Ignored horizontal policy with no minimum width lets a long path shrink the button instead
  // of widening the bar; the stretch of 1 it is added with gives it whatever width the other parts
  // leave.
  output_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  output_->setFixedHeight(44);
  auto* inside = vbox(output_, 5);
  inside->addWidget(textLabel(QStringLiteral("输出目录 · 自动记住"), mutedText(11)));
  path_ = textLabel(QString(), plainText(13));
  path_->setObjectName(QStringLiteral("outputDirectoryPath"));
  path_->setTextFormat(Qt::PlainText);
  path_->setMinimumWidth(0);
  // The path label shrinks with the button in the same way, so a long path is cut off rather than
  // pushing out the buttons beside it.
  path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  inside->addWidget(path_);
  row->addWidget(output_, 1);

  // A job's start (its busy label) and a preview's end are heard as they come; not a Tab stop.
  state_ = new AlertLabel(12, bar);
  state_->setProperty("muted", true);
  state_->setTextInteractionFlags(Qt::NoTextInteraction);
  state_->setFocusPolicy(Qt::NoFocus);
  state_->setObjectName(QStringLiteral("batchState"));
  // Capped at 180 px so a long busy label cannot crowd the buttons.
  state_->setMaximumWidth(180);
  row->addWidget(state_);

  preview_ = actionButton(QStringLiteral("修改预览 · Dry Run"), iconName::columns, false, bar);
  write_ = actionButton(QStringLiteral("安全写入"), iconName::download, true, bar);
  preview_->setObjectName(QStringLiteral("previewButton"));
  write_->setObjectName(QStringLiteral("writeButton"));
  row->addWidget(preview_);
  row->addWidget(write_);
  col->addWidget(bar);

  auto* footer = new QWidget(this);
  footer->setFixedHeight(25);
  auto* frow = new QHBoxLayout(footer);
  frow->setContentsMargins(28, 0, 28, 5);
  note_ = textLabel(QString(), mutedText(10));
  auto* version = textLabel(QStringLiteral("Selvane %1").arg(QString::fromLatin1(identity::version)), mutedText(10));
  note_->setObjectName(QStringLiteral("footerNote"));
  version->setObjectName(QStringLiteral("footerVersion"));
  frow->addWidget(note_);
  frow->addStretch(1);
  frow->addWidget(version);
  col->addWidget(footer);

  // All three buttons share the same sync request, so each operation is followed by a sync of the
  // whole window.
  connectOperation(output_, &QPushButton::clicked, w, changed, [](Workspace& s) { s.chooseOutput(); });
  // An absent runPreview or runExecute makes its button's click do nothing beyond the sync.
  connectOperation(preview_, &QPushButton::clicked, w, changed, [runPreview = std::move(runPreview)](Workspace&) {
    if (runPreview) runPreview();
  });
  // changed is moved only into the last connection, after the earlier ones have taken their
  // copies.
  connectOperation(write_, &QPushButton::clicked, w, std::move(changed),
                   [runExecute = std::move(runExecute)](Workspace&) {
                     if (runExecute) runExecute();
                   });
}

void BottomBar::sync(const Workspace& w) {
  // The directory cannot be changed while a job runs or in the synthetic demo.
  output_->setEnabled(w.busy.empty() && !w.demo);
  // An empty output shows a prompt instead of a path.
  path_->setText(w.output.empty() ? QStringLiteral("选择保存位置") : text(w.output));
  // A screen reader hears the folder chosen with the button's label.
  if (output_->accessibleDescription() != path_->text()) output_->setAccessibleDescription(path_->text());
  // The order sets priority: a running job's label wins over a ready preview, and the preview's
  // note wins over an empty message.
  if (!w.busy.empty()) {
    state_->setMessage(text(w.busy));
    // The busy message has no tone, so a success tone left from a preview is cleared.
    setStyleProperty(state_, "tone", QString());
  } else if (w.preview) {
    state_->setMessage(QStringLiteral("预览已就绪"));
    setStyleProperty(state_, "tone", QStringLiteral("success"));
  } else {
    // The tone is left as it was here; the label is hidden below, so it does not show.
    state_->setMessage(QString());
  }
  // With no message the label is hidden and takes no space in the row.
  state_->setVisible(!state_->text().isEmpty());
  // Enabled states come from the workspace's own checks and are refreshed on every sync.
  preview_->setEnabled(w.canPreview());
  write_->setEnabled(w.canExecute());
  note_->setText(w.demo ? QStringLiteral("合成演示 · 写入已停用") : QStringLiteral("本地处理 · 不上传数据"));
}

}  // namespace selvane::ui
