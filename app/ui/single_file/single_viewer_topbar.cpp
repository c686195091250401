/*
 * Builds the fixed-height bar over the single-file viewer. On the left are the app icon, the
 * application name and a muted caption. On the right are the file edit button and a button that
 * leaves the viewer for the batch workbench. The constructor wires the leave button through
 * connectOperation, so its work runs on the Workspace and then requests a sync. sync points the
 * edit button at the viewer's current file, or hides it when there is none, and enables the leave
 * button only while canLeaveSingleViewer allows it.
 */
#include "ui/single_file/single_viewer_topbar.h"

#include <algorithm>
#include <utility>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringLiteral>
#include <QWidget>

#include "identity.h"
#include "ui/screen.h"
#include "ui/single_file/single_file_edit_button.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/records.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// Titles, spacing and padding on the Linux window: its title-bar insets are 0.
constexpr int titleBarLeftInset = 0, titleBarRightInset = 0;

}  // namespace

SingleViewerTopbar::SingleViewerTopbar(Workspace& w, syncRequest changed, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("singleViewerTopbar"));
  setFixedHeight(54);
  // At least the room of the window buttons on the left.
  auto* line = hbox(this, 13, {std::max(titleBarLeftInset + 15, 100), 0, std::max(titleBarRightInset + 12, 28), 0});
  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("appIcon"));
  icon->setAccessibleName(QStringLiteral("Selvane 图标"));
  icon->setFixedSize(27, 27);
  icon->setScaledContents(true);
  icon->setPixmap(appIcon());
  line->addWidget(icon);
  line->addWidget(textLabel(QString::fromLatin1(identity::applicationName), strongText(15), this));
  line->addWidget(textLabel(QStringLiteral("单文件查看"), mutedText(12), this));
  line->addStretch(1);
  edit_ = new SingleFileEditButton(w, changed, this);
  edit_->setObjectName(QStringLiteral("editButton"));
  line->addWidget(edit_);
  batch_ = actionButton(QStringLiteral("进入批量工作台"), iconName::columns, false, this);
  batch_->setObjectName(QStringLiteral("batchButton"));
  line->addWidget(batch_);

  connectOperation(batch_, &QPushButton::clicked, w, std::move(changed), [](Workspace& s) {
    // canLeaveSingleViewer is checked again when the click runs, because the button's enabled
    // state is only as fresh as the last sync.
    if (canLeaveSingleViewer(s)) s.leaveSingleViewer();
  });
}

void SingleViewerTopbar::sync(const Workspace& w) {
  // singleViewerFile gives null when no file is shown; the button then hides instead of keeping
  // the path from an earlier sync.
  if (const workspaceFile* file = singleViewerFile(w)) {
    edit_->sync(w, file->Path);
  } else {
    edit_->hide();
  }
  batch_->setEnabled(canLeaveSingleViewer(w));
}

}  // namespace selvane::ui
