/*
 * Builds the strip of four page tabs under the top bar and keeps their current marking in step
 * with the workspace's page. A click on tab i goes through connectOperation, which gets the
 * workspace and the changed request and runs selectPage with page i. sync then restyles every tab
 * from w.page.
 */
#include "ui/window/tabs.h"

#include <array>

#include <QFrame>
#include <QPushButton>
#include <QStringLiteral>
#include <QWidget>

#include "identity.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/page_tab_list.h"
#include "ui/widgets/style.h"
#include "workspace/workspace.h"

namespace selvane::ui {

Tabs::Tabs(Workspace& w, const syncRequest& changed, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("tabs"));
  setFixedHeight(39);
  auto* row = hbox(this, 0, {30, 0, 30, 0});
  auto* pages = new PageTabList(QStringLiteral("页面"), Qt::Horizontal, 26, this);
  pages->setObjectName(QStringLiteral("pageTabs"));
  row->addWidget(pages);
  // The index i is also the page number, so tab i must match navigationItems()[i] and
  // workspacePage value i.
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
    // Both the style property and markCurrent get the same test. When w.page is one of the four,
    // exactly one tab is marked.
    setStyleProperty(tabs_[i], "current", w.page == static_cast<workspacePage>(i));
    markCurrent(tabs_[i], w.page == static_cast<workspacePage>(i));
  }
}

}  // namespace selvane::ui
