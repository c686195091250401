/*
 * Builds the page shown before any scan: a vertically centred column with an icon badge, two
 * headline texts, a rich-text paragraph, two action buttons and a row of three numbered steps. The
 * folder button runs importSources(true) and the demo button runs LoadDemo. Both go through
 * connectOperation with the workspace and the changed request, so each click is followed by a
 * sync. sync only enables or disables both buttons from the workspace's busy state.
 */
#include "ui/window/welcome_page.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringLiteral>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/animated_icon.h"
#include "ui/widgets/text_label.h"
#include "workspace/demo.h"
#include "workspace/workspace.h"

namespace selvane::ui {

WelcomePage::WelcomePage(Workspace& w, const syncRequest& changed, QWidget* parent) : ScreenWidget(parent) {
  setObjectName(QStringLiteral("welcomePage"));
  auto* col = new QVBoxLayout(this);
  col->setSpacing(18);
  // This stretch and the one at the end split the spare height equally, which centres the content
  // vertically.
  col->addStretch(1);

  auto* badge = new QFrame(this);
  badge->setObjectName(QStringLiteral("welcomeBadge"));
  badge->setFixedSize(96, 112);
  auto* badgeCol = new QVBoxLayout(badge);
  badgeCol->addWidget(new AnimatedIcon(iconName::document, 46, accentColor(), badge), 0, Qt::AlignCenter);
  col->addWidget(badge, 0, Qt::AlignHCenter);
  col->addSpacing(18);

  auto* eyebrow = textLabel(QStringLiteral("DICOM，井然有序"), mutedText(12));
  QFont f = eyebrow->font();
  // The font is copied, given 2 pixels of absolute letter spacing and set back. QLabel::font
  // returns a copy, so changing it in place would have no effect.
  f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  eyebrow->setFont(f);
  col->addWidget(eyebrow, 0, Qt::AlignHCenter);
  col->addWidget(textLabel(QStringLiteral("每一次修改，都清晰可见。"), strongText(31)), 0, Qt::AlignHCenter);
  auto* body = new QLabel(this);
  body->setAlignment(Qt::AlignHCenter);
  // The format is forced to rich text so the div styling and the line break render as markup and
  // do not show as literal text. %1 takes the muted colour as hex.
  body->setTextFormat(Qt::RichText);
  body->setText(
      QStringLiteral("<div style=\"line-height: 170%; font-size: 15px; color: %1;\">"
                     "拖入 DICOM 文件或文件夹，设置编辑规则。<br>先核对原值与新值，再将结果安全写入新目录。</div>")
          .arg(hex(mutedColor())));
  col->addWidget(body, 0, Qt::AlignHCenter);

  col->addSpacing(14);
  auto* actions = new QWidget(this);
  auto* actionRow = hbox(actions, 12);
  chooseFolder_ = actionButton(QStringLiteral("选择 DICOM 文件夹"), iconName::folder, true, actions);
  chooseFolder_->setObjectName(QStringLiteral("chooseFolderButton"));
  demo_ = actionButton(QStringLiteral("体验合成演示"), iconName::arrow, false, actions);
  demo_->setObjectName(QStringLiteral("demoButton"));
  actionRow->addWidget(chooseFolder_);
  actionRow->addWidget(demo_);
  col->addWidget(actions, 0, Qt::AlignHCenter);

  col->addSpacing(36);
  auto* steps = new QWidget(this);
  auto* stepRow = hbox(steps, 18);
  const char* names[] = {"导入文件", "定义规则", "预览并写入"};
  // A separator bar goes before every step except the first, so the row reads step, bar, step,
  // bar, step.
  for (int i = 0; i < 3; ++i) {
    if (i) {
      auto* bar = new QFrame(steps);
      bar->setFixedSize(34, 1);
      bar->setObjectName(QStringLiteral("stepBar"));
      stepRow->addWidget(bar, 0, Qt::AlignVCenter);
    }
    // asprintf writes the 1-based step number, two spaces, then the step name.
    stepRow->addWidget(textLabel(QString::asprintf("%d  %s", i + 1, names[i]), mutedText(12)));
  }
  col->addWidget(steps, 0, Qt::AlignHCenter);
  col->addStretch(1);

  connectOperation(chooseFolder_, &QPushButton::clicked, w, changed, [](Workspace& s) { s.importSources(true); });
  connectOperation(demo_, &QPushButton::clicked, w, changed, [](Workspace& s) { LoadDemo(s); });
}

void WelcomePage::sync(const Workspace& w) {
  // Both buttons start work on the workspace, so they are enabled only while w.busy is empty.
  chooseFolder_->setEnabled(w.busy.empty());
  demo_->setEnabled(w.busy.empty());
}

}  // namespace selvane::ui
