/*
 * Builds the fixed-width sidebar column from top to bottom: a strip with the collapse button, the
 * brand, two import buttons, the workspace title with a demo tag, the page navigation, and a note
 * about local data. Each button's click runs a workspace operation through `connectOperation` with
 * the shared change request. `sync` then redraws from the workspace: it disables imports while
 * jobs are busy, elides the title, and sets each navigation button's current state and count.
 */
#include "ui/window/sidebar.h"

#include <algorithm>
#include <array>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "identity.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/page_tab_list.h"
#include "ui/widgets/plain_button.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "ui/window/nav_button.h"
#include "workspace/workspace.h"

namespace selvane::ui {

Sidebar::Sidebar(Workspace& w, const syncRequest& changed, QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("sidebar"));
  setFixedWidth(248);
  auto* col = vbox(this, 0, {16, 0, 16, 14});

  auto* drag = new QWidget(this);
  drag->setFixedHeight(54);
  auto* dragRow = hbox(drag, 0);
  dragRow->addStretch(1);
  collapse_ = smallIconButton(QStringLiteral("收起侧栏"), iconName::sidebar, drag);
  collapse_->setObjectName(QStringLiteral("collapseSidebar"));
  dragRow->addWidget(collapse_);
  col->addWidget(drag);

  auto* brand = new QWidget(this);
  auto* brandRow = hbox(brand, 10);
  auto* logo = new QLabel(brand);
  logo->setAccessibleName(QStringLiteral("Selvane 图标"));
  logo->setFixedSize(36, 36);
  logo->setScaledContents(true);
  logo->setPixmap(appIcon());
  brandRow->addWidget(logo);
  brandRow->addWidget(textLabel(QString::fromLatin1(identity::applicationName), strongText(23, 650)), 1);
  col->addWidget(brand);
  col->addSpacing(18);

  importFolders_ = new QPushButton(lineIconOf(iconName::plus).icon(16, inkColor()), QStringLiteral("导入文件夹"), this);
  importFolders_->setProperty("kind", "default");
  importFolders_->setAccessibleName(QStringLiteral("导入文件夹"));
  importFolders_->setFixedHeight(42);
  importFolders_->setObjectName(QStringLiteral("importFolders"));
  col->addWidget(importFolders_);
  col->addSpacing(6);
  importFiles_ = plainButton(QStringLiteral("选择 DICOM 文件"), this);
  // Replaces the text `plainButton` gave the button with the shorter visible line.
  importFiles_->setText(QStringLiteral("或选择单个 / 多个文件"));
  importFiles_->setObjectName(QStringLiteral("importFiles"));
  col->addWidget(importFiles_, 0, Qt::AlignHCenter);
  col->addSpacing(22);

  auto* heading = new QWidget(this);
  auto* headingRow = hbox(heading, 6);
  headingRow->addWidget(textLabel(QStringLiteral("工作区"), mutedText(13)), 1);
  headingRow->addWidget(new AnimatedIcon(iconName::folder, 14, mutedColor(), heading));
  col->addWidget(heading);
  col->addSpacing(8);

  auto* current = new QWidget(this);
  auto* currentRow = hbox(current, 8, {2, 4, 2, 4});
  currentRow->addWidget(new AnimatedIcon(iconName::folder, 16, accentColor(), current));
  title_ = textLabel(QString(), plainText(14));
  // Plain text format makes a title containing markup-like characters show literally.
  title_->setTextFormat(Qt::PlainText);
  title_->setMinimumWidth(0);
  // The Ignored horizontal policy lets a long title shrink instead of widening the 248 px sidebar.
  // `sync` elides it to whatever width it gets.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  currentRow->addWidget(title_, 1);
  demoTag_ = textLabel(QStringLiteral("演示"), mutedText(10));
  currentRow->addWidget(demoTag_);
  col->addWidget(current);
  col->addSpacing(14);

  auto* pages = new PageTabList(QStringLiteral("导航"), Qt::Vertical, 3, this);
  pages->setObjectName(QStringLiteral("navigation"));
  col->addWidget(pages);
  // The index `i` serves both as the index into `navigationItems` and as the `workspacePage`
  // value, so the item order must match the enum order. The buttons get object names "nav0",
  // "nav1" and so on.
  for (std::size_t i = 0; i < nav_.size(); ++i) {
    nav_[i] = new NavButton(navigationItems()[i], pages);
    nav_[i]->setObjectName(QStringLiteral("nav%1").arg(i));
    pages->add(nav_[i]);
    // `i` is captured by value, so each button always selects its own page.
    connectOperation(nav_[i], &QPushButton::clicked, w, changed,
                     [i](Workspace& s) { s.selectPage(static_cast<workspacePage>(i)); });
  }
  col->addStretch(1);

  auto* note = new QWidget(this);
  auto* noteRow = hbox(note, 8);
  noteRow->addWidget(new AnimatedIcon(iconName::shield, 17, mutedColor(), note), 0, Qt::AlignTop);
  auto* noteText = new QVBoxLayout();
  noteText->setSpacing(2);
  noteText->addWidget(textLabel(QStringLiteral("数据留在本机"), mutedText(12)));
  noteText->addWidget(textLabel(QStringLiteral("原路径保存前自动备份"), mutedText(11)));
  noteRow->addLayout(noteText, 1);
  col->addWidget(note);

  connectOperation(collapse_, &QToolButton::clicked, w, changed, [](Workspace& s) { s.collapsed = true; });
  connectOperation(importFolders_, &QPushButton::clicked, w, changed, [](Workspace& s) { s.importSources(true); });
  connectOperation(importFiles_, &QPushButton::clicked, w, changed, [](Workspace& s) { s.importSources(false); });
}

void Sidebar::sync(const Workspace& w) {
  // Both import buttons are enabled only while no job is busy.
  const bool idle = w.busy.empty();
  importFolders_->setEnabled(idle);
  importFiles_->setEnabled(idle);
  const QString title = text(w.title());
  // The title is elided to the label's width at sync time; `std::max` keeps a negative width from
  // reaching the font metrics. A resize alone does not re-elide the title until the next `sync`,
  // and the tooltip always holds the full title.
  title_->setText(title_->fontMetrics().elidedText(title, Qt::ElideRight, std::max(0, title_->width())));
  title_->setToolTip(title);
  demoTag_->setVisible(w.demo);
  for (std::size_t i = 0; i < nav_.size(); ++i) {
    const auto page = static_cast<workspacePage>(i);
    QString count;
    // The files badge shows the scan's `Total` only when a scan exists. The rules badge shows the
    // rule count; with no rules the string stays empty and `show` hides it, while 3 rules show
    // "3".
    if (page == workspacePage::files && w.scan) count = QString::number(w.scan->Total);
    if (page == workspacePage::rules && !w.rules.empty()) count = QString::number(w.rules.size());
    // A button is current when the workspace page equals its own page, so exactly the selected
    // page is marked.
    nav_[i]->show(w.page == page, count);
  }
}

}  // namespace selvane::ui
