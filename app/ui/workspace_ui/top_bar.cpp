/*
 * Builds the bar over the batch pages and the row of four page tabs, each from a Workspace
 * reference and the syncRequest passed on to connectOperation. Clicks are tied through
 * connectOperation to lambdas that change the workspace: they expand the sidebar, open the release
 * notes or select a page. sync then reads the workspace back into the widgets. It sets the
 * margins, the expand button's visibility, the title, the update offer and which tab is marked
 * current.
 */
#include "ui/workspace_ui/top_bar.h"

#include <algorithm>

#include "identity.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/page_tab_list.h"
#include "ui/widgets/plain_button.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/style.h"
#include "ui/widgets/text_label.h"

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
  // The lambda captures the workspace by reference, so the workspace must outlive this bar. The
  // askForUpdate hook is checked on each click because it may be unset.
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
  // When the sidebar is collapsed, the left margin makes room for the expand button: max(0 + 15,
  // 100) gives 100 pixels, against 30 when the sidebar is open.
  const int left = w.collapsed ? std::max(leftInset + 15, 100) : 30;
  // The right margin works out to max(0 + 12, 28), which is 28 pixels.
  layout()->setContentsMargins(left, 0, std::max(rightInset + 12, 28), 0);
  expand_->setVisible(w.collapsed);
  title_->setText(text(w.title()));
  update_->sync(w.updateAvailable, w.updateVersion);
}

Tabs::Tabs(Workspace& w, const syncRequest& changed, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("tabs"));
  setFixedHeight(39);
  auto* row = hbox(this, 0, {30, 0, 30, 0});
  auto* pages = new PageTabList(QStringLiteral("页面"), Qt::Horizontal, 26, this);
  pages->setObjectName(QStringLiteral("pageTabs"));
  row->addWidget(pages);
  // Tab i shows navigationItems()[i] and selects workspacePage i, so both lists must keep the same
  // order as the four tabs.
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    tabs_[i] = new QPushButton(navigationItems()[i].label, pages);
    tabs_[i]->setObjectName(QStringLiteral("tab%1").arg(i));
    tabs_[i]->setProperty("kind", "tab");
    tabs_[i]->setAccessibleName(navigationItems()[i].label);
    tabs_[i]->setFixedHeight(39);
    tabs_[i]->setCursor(Qt::PointingHandCursor);
    pages->add(tabs_[i]);
    connectOperation(tabs_[i], &QPushButton::clicked, w, changed,
                     [i](Workspace& s) { s.selectPage(static_cast<workspacePage>(i)); });
  }
  row->addStretch(1);
}

void Tabs::sync(const Workspace& w) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    // The style property and the current mark are set from the same comparison. Only the tab whose
    // index equals w.page is marked, so none is marked for a page value outside the first four.
    setStyleProperty(tabs_[i], "current", w.page == static_cast<workspacePage>(i));
    markCurrent(tabs_[i], w.page == static_cast<workspacePage>(i));
  }
}

}  // namespace selvane::ui
