/*
 * Builds the dialog that shows one whole tag value: a fixed-width column with a title row and
 * close button, the file name, a heading, a truncation warning, a read-only value box, and a row
 * holding the "copied" note and the copy and done buttons. The constructor only lays out the
 * widgets and wires the three buttons through connectOperation to closeFullValue or copyFullValue,
 * each with the workspace and the change request. sync then refills every part from w.fullTag, so
 * the widgets hold nothing that sync does not set again. fullValueDialogEntry hands the window the
 * dialog with its open test and its close action.
 */
#include "ui/tags/full_value_dialog.h"

#include <utility>

#include <QFont>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringLiteral>
#include <QToolButton>
#include <QWidget>

#include "ui/screen.h"
#include "ui/theme.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {

FullValueDialog::FullValueDialog(Workspace& w, syncRequest changed, QWidget* parent) : ScreenWidget(parent) {
  // 690 px with 26 px of padding: the panel gives 24, the content the rest.
  setFixedWidth(690 - 2 * 24);
  setAccessibleName(QStringLiteral("Tag 值详情"));  // the dialog's name
  // 14 px between parts and a 2 px margin on every side.
  auto* col = vbox(this, 14, {2, 2, 2, 2});

  auto* top = new QHBoxLayout();
  top->addWidget(textLabel(QStringLiteral("Tag 值详情"), strongText(22)), 1);
  auto* close = smallIconButton(QStringLiteral("关闭 Tag 值详情"), iconName::close, this);
  close->setObjectName(QStringLiteral("fullValueClose"));
  top->addWidget(close);
  col->addLayout(top);

  fileName_ = textLabel(QString(), mutedText(13), this);
  fileName_->setObjectName(QStringLiteral("fullValueFileName"));
  fileName_->setTextFormat(Qt::PlainText);
  // Lets the label take the mouse again, so the tooltip that sync sets to the whole file name can
  // appear.
  fileName_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  col->addWidget(fileName_);
  heading_ = selectableLabel(QString(), 13, this);
  heading_->setObjectName(QStringLiteral("fullValueHeading"));
  heading_->setWordWrap(true);
  col->addWidget(heading_);
  truncated_ = textLabel(QString::fromUtf8(fullValueTruncatedText), plainText(12), this);
  truncated_->setObjectName(QStringLiteral("fullValueTruncated"));
  truncated_->setWordWrap(true);
  // The warning colour comes from the "tone" property, not from a font or palette set here.
  truncated_->setProperty("tone", QStringLiteral("warning"));
  col->addWidget(truncated_);

  value_ = new QPlainTextEdit(this);
  value_->setReadOnly(true);
  value_->setAccessibleName(QStringLiteral("完整 Tag 值"));
  // The placeholder stands in whenever the value is empty, so an empty value still shows a visible
  // note.
  value_->setPlaceholderText(QStringLiteral("空值"));
  // A fixed height keeps long values scrolling inside the box rather than growing the dialog.
  value_->setFixedHeight(300);
  QFont f = value_->font();
  f.setPixelSize(14);
  value_->setFont(f);
  value_->setObjectName(QStringLiteral("fullValueBox"));
  col->addWidget(value_);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(10);
  copied_ = textLabel(QStringLiteral("已复制"), plainText(12), this);
  copied_->setObjectName(QStringLiteral("fullValueCopied"));
  copied_->setProperty("tone", QStringLiteral("success"));
  actions->addWidget(copied_);
  actions->addStretch(1);
  auto* copy = actionButton(QStringLiteral("复制值"), iconName::document, false, this);
  auto* done = actionButton(QStringLiteral("完成"), iconName::check, true, this);
  copy->setObjectName(QStringLiteral("fullValueCopy"));
  done->setObjectName(QStringLiteral("fullValueDone"));
  actions->addWidget(copy);
  actions->addWidget(done);
  col->addLayout(actions);

  // changed is copied into the first two connections and moved into the last, so the move has to
  // stay the final use.
  connectOperation(close, &QToolButton::clicked, w, changed, closeFullValue);
  connectOperation(done, &QPushButton::clicked, w, changed, closeFullValue);
  connectOperation(copy, &QPushButton::clicked, w, std::move(changed), copyFullValue);
}

void FullValueDialog::sync(const Workspace& w) {
  const auto& t = w.fullTag;
  const QString name = text(t.fileName);
  // Middle elision keeps both ends of a long name visible; the tooltip set next keeps the whole
  // name reachable.
  fileName_->setText(fileName_->fontMetrics().elidedText(name, Qt::ElideMiddle, width()));
  fileName_->setToolTip(name);
  heading_->setText(text(fullValueHeading(t.row)));
  // The warning shows only for a row whose value was cut short.
  truncated_->setVisible(t.row.Truncated);
  const QString value = text(t.row.Value);
  showText(value_, value);
  // The note reflects fullTag.copied, which the copy operation sets, so it appears on the next
  // sync after a copy.
  copied_->setVisible(t.copied);
}

dialogEntry fullValueDialogEntry(Workspace& w, syncRequest changed) {
  // The entry opens while fullTag.open is set and closes through closeFullValue; the dialog is
  // built here with no parent.
  return {[](const Workspace& s) { return s.fullTag.open; }, closeFullValue,
          new FullValueDialog(w, std::move(changed))};
}

}  // namespace selvane::ui
