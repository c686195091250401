#include "ui/window/release_notes_dialog.h"

#include <utility>

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QLabel>
#include <QLatin1Char>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QWidget>

#include "identity.h"
#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/page_parts.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/release_notes.h"
#include "workspace/workspace.h"

namespace selvane::ui {

const QByteArray& releaseNotesText() {
  static const QByteArray notes = [] {
    QFile file(QStringLiteral(":/selvane/release_notes.md"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return notes;
}

ReleaseNotesDialog::ReleaseNotesDialog(Workspace& w, syncRequest changed, QWidget* parent) : ScreenWidget(parent) {
  // Made first: it comes first in the keyboard's order, before the close button.
  QScrollArea* body = verticalScroller(this);
  // 650 px panel less the overlay's own margins.
  setFixedWidth(650 - 2 * 24);
  setAccessibleName(QStringLiteral("版本更新说明"));  // the dialog's name
  auto* col = vbox(this, 16, {2, 2, 2, 2});

  auto* header = hbox(nullptr, 12);
  header->addWidget(textLabel(QStringLiteral("版本更新说明"), strongText(22)), 1);
  auto* close = smallIconButton(QStringLiteral("关闭更新说明"), iconName::close, this);
  close->setObjectName(QStringLiteral("releaseNotesClose"));
  header->addWidget(close);
  col->addLayout(header);
  connectOperation(close, &SmallIconButton::clicked, w, std::move(changed),
                   [](Workspace& s) { s.releaseNotesOpen = false; });

  body->setObjectName(QStringLiteral("releaseNotesBody"));
  body->setAccessibleName(QStringLiteral("更新说明正文"));
  body->setFixedHeight(400);
  auto* content = new QWidget(body);
  auto* lines = vbox(content, 10, {0, 0, 8, 0});
  const QByteArray& notes = releaseNotesText();
  QStringList read;
  for (const releaseNoteBlock& block :
       releaseNoteBlocks(std::string_view(notes.constData(), static_cast<std::size_t>(notes.size())))) {
    QLabel* label = selectableLabel(text(block.text), block.heading ? 17 : 14, content, block.heading ? 600 : 400);
    label->setWordWrap(true);
    lines->addWidget(label);
    read << label->text();
  }
  lines->addStretch(1);
  body->setWidget(content);
  // The body is the dialog's first Tab stop, and what a screen reader says of a scroll view it
  // reaches is its name and its description: the notes are that description, line by line.
  body->setAccessibleDescription(read.join(QLatin1Char('\n')));
  col->addWidget(body);

  QLabel* version = textLabel(QStringLiteral("当前版本：") + QString::fromLatin1(identity::version), mutedText(12));
  version->setObjectName(QStringLiteral("releaseNotesVersion"));
  col->addWidget(version);
}

dialogEntry releaseNotesDialogEntry(Workspace& w, syncRequest changed) {
  return {[](const Workspace& s) { return s.releaseNotesOpen; }, [](Workspace& s) { s.releaseNotesOpen = false; },
          new ReleaseNotesDialog(w, std::move(changed))};
}

}  // namespace selvane::ui
