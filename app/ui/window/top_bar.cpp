/*
 * Builds the bar above the tabs: an expand button, the workspace title, a note about keeping
 * originals, the update button and a release-notes button labelled with the version. The expand
 * and release-notes clicks go through connectOperation, which sets collapsed or releaseNotesOpen
 * on the workspace together with the changed request. The update button calls w.askForUpdate
 * directly. sync reads the workspace back into margins, expand visibility, title and update state.
 */
#include "ui/window/top_bar.h"

#include <algorithm>
#include <array>

#include <QFrame>
#include <QLayout>
#include <QPushButton>
#include <QString>
#include <QStringLiteral>
#include <QToolButton>
#include <QWidget>

#include "identity.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/plain_button.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "ui/window/update_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

TopBar::TopBar(Workspace& w, const syncRequest& changed, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("topbar"));
  setFixedHeight(54);
  auto* row = hbox(this, 13);
  expand_ = smallIconButton(QStringLiteral("展开侧栏"), iconName::sidebar, this);
  expand_->setObjectName(QStringLiteral("expandSidebar"));
  row->addWidget(expand_);
  title_ = textLabel(QString(), strongText(15));
  title_->setTextFormat(Qt::PlainText);
  row->addWidget(title_);
  auto* keep = new QWidget(this);
  auto* keepRow = hbox(keep, 5);
  keepRow->addWidget(new AnimatedIcon(iconName::shield, 13, mutedColor(), keep));
  keepRow->addWidget(textLabel(QStringLiteral("批量处理保留原文件"), mutedText(12)));
  row->addWidget(keep);
  row->addStretch(1);
  update_ = new UpdateButton(
      [&w] {
        if (w.askForUpdate) w.askForUpdate();
      },
      this);
  update_->setObjectName(QStringLiteral("updateButton"));
  row->addWidget(update_);
  releaseNotes_ = plainButton(QStringLiteral("更新说明"), this);
  releaseNotes_->setToolTip(QStringLiteral("查看版本更新说明"));
  releaseNotes_->setText(QStringLiteral("v%1 · 更新说明").arg(QString::fromLatin1(identity::version)));
  releaseNotes_->setObjectName(QStringLiteral("releaseNotes"));
  row->addWidget(releaseNotes_);

  connectOperation(expand_, &QToolButton::clicked, w, changed, [](Workspace& s) { s.collapsed = false; });
  connectOperation(releaseNotes_, &QPushButton::clicked, w, changed, [](Workspace& s) { s.releaseNotesOpen = true; });
}

void TopBar::sync(const Workspace& w) {
  // No title-bar insets here: the window is an ordinary decorated one.
  constexpr int leftInset = 0, rightInset = 0;
  // Collapsed, the left margin is max(0 + 15, 100) = 100, otherwise 30. The right margin is max(0
  // + 12, 28) = 28 in both cases.
  const int left = w.collapsed ? std::max(leftInset + 15, 100) : 30;
  layout()->setContentsMargins(left, 0, std::max(rightInset + 12, 28), 0);
  // The expand button shows only while the sidebar is collapsed, because it is the way to bring
  // the sidebar back.
  expand_->setVisible(w.collapsed);
  title_->setText(text(w.title()));
  update_->sync(w.updateAvailable, w.updateVersion);
}

}  // namespace selvane::ui
