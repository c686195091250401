/*
 * Builds the single-file editor dialog: a title and close button, the edited path, a loading line
 * and an error strip above a stack of four panes. sync copies the workspace's single-file edit
 * state into these widgets, picks the pane that shownSingleFilePane chooses and forwards sync to
 * it. Focus moves to that pane's first control only when the pane changes. singleFileDialogEntry
 * wraps the dialog with the predicate, dismissal and sizing that the window uses to show it.
 */
#include "ui/single_file/single_file_dialog.h"

#include <array>
#include <utility>

#include <QColor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QSize>
#include <QStackedWidget>
#include <QString>
#include <QStringLiteral>
#include <QToolButton>
#include <QWidget>

#include "ui/accessibility/tab_stops.h"
#include "ui/screen.h"
#include "ui/single_file/pane_parts.h"
#include "ui/single_file/shown_pane.h"
#include "ui/single_file/single_file_editor_pane.h"
#include "ui/single_file/single_file_pane.h"
#include "ui/single_file/single_file_save_choice_pane.h"
#include "ui/single_file/single_file_saved_pane.h"
#include "ui/theme.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/shown_text.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/widgets/text_label.h"
#include "workspace/single_file_editor.h"
#include "workspace/workspace.h"

namespace selvane::ui {

SingleFileDialog::SingleFileDialog(Workspace& w, syncRequest changed, QWidget* parent) : ScreenWidget(parent) {
  setAccessibleName(QStringLiteral("单文件编辑"));
  auto* col = vbox(this, 12);

  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  title_ = textLabel(QString(), strongText(22), this);
  title_->setObjectName(QStringLiteral("title"));
  header->addWidget(title_, 1);
  close_ = smallIconButton(QStringLiteral("关闭单文件编辑"), iconName::close, this);
  close_->setObjectName(QStringLiteral("closeButton"));
  header->addWidget(close_, 0, Qt::AlignTop);
  col->addLayout(header);

  path_ = new ElidedLabel(11, true, 400, this, Qt::ElideMiddle);
  path_->setObjectName(QStringLiteral("pathLabel"));
  // Mouse events are let through so the path text can be selected with the mouse.
  path_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  col->addWidget(path_);
  loading_ = textLabel(QStringLiteral("正在读取文件和编辑权限…"), mutedText(14), this);
  loading_->setObjectName(QStringLiteral("loadingLabel"));
  col->addWidget(loading_);
  error_ = new MessageStrip(true, this);
  error_->setObjectName(QStringLiteral("singleFileErrorStrip"));
  col->addWidget(error_);

  body_ = new QStackedWidget(this);
  body_->setObjectName(QStringLiteral("body"));
  auto* empty = new SingleFilePane(body_);
  empty->setObjectName(QStringLiteral("emptyPane"));
  // sync indexes this array by the singleFilePane value, so the panes must stay in the enum's
  // order.
  panes_ = {empty, new SingleFileEditorPane(w, changed, body_), new SingleFileSaveChoicePane(w, changed, body_),
            new SingleFileSavedPane(w, changed, body_)};
  for (SingleFilePane* pane : panes_) body_->addWidget(pane);
  col->addWidget(body_, 1);

  // changed has already been copied into each pane, so it is moved here last.
  connectOperation(close_, &QToolButton::clicked, w, std::move(changed), closeSingleFileEdit);
}

void SingleFileDialog::sync(const Workspace& w) {
  const auto& e = w.singleEdit;
  showText(title_, text(singleFileDialogTitle(e)));
  // The accessible name follows the title, which changes with the mode, so a screen reader names
  // the dialog as it is shown.
  if (accessibleName() != title_->text()) setAccessibleName(title_->text());  // the dialog's name
  close_->setEnabled(canCloseSingleFileDialog(w));
  path_->setFullText(text(e.path));
  loading_->setVisible(e.loading);
  // The error strip stays hidden until loading ends.
  error_->setVisible(!e.loading && !e.err.empty());
  error_->setText(text(e.err));

  const singleFilePane shown = shownSingleFilePane(e);
  SingleFilePane* pane = panes_[static_cast<std::size_t>(shown)];
  body_->setCurrentWidget(pane);
  // Focus moves only when the pane changes, so later syncs leave the keyboard where the user put
  // it. A hidden dialog gets its focus from showEvent instead.
  if (shown != shown_) {
    // Each pane starts with the keyboard where its work is: the search, the copy, the finish.
    shown_ = shown;
    QWidget* first = pane->firstFocus();
    if (first && isVisible()) first->setFocus(Qt::OtherFocusReason);
  }
  pane->sync(w);
}

void SingleFileDialog::showEvent(QShowEvent* event) {
  ScreenWidget::showEvent(event);
  // Back from the discard question: where the keyboard was. Opened on a pane at once (no reading
  // shown first): where the pane's work is.
  if (QWidget* last = focusWidget(); last && isAncestorOf(last) && canTakeFocus(last)) return;
  // Otherwise the current pane's first control takes the focus, if that control is showing.
  QWidget* first = panes_[static_cast<std::size_t>(shown_)]->firstFocus();
  if (first && first->isVisible()) first->setFocus(Qt::OtherFocusReason);
}

void SingleFileDialog::keyPressEvent(QKeyEvent* event) {
  // Enter on a button presses it; elsewhere it does nothing (a new line in the value box).
  if (!pressFocusedButton(event)) ScreenWidget::keyPressEvent(event);
}

dialogEntry singleFileDialogEntry(Workspace& w, syncRequest changed) {
  // The dialog hides while the discard question is asked, so that question stands on its own.
  dialogEntry entry{
      [](const Workspace& s) { return s.singleEdit.active() && s.singleEdit.mode != singleEditMode::discard; },
      dismissSingleFileDialog, new SingleFileDialog(w, std::move(changed))};
  entry.look.backdrop = QColor(20, 30, 48, 56);
  entry.look.padding = 24;
  entry.look.panel = QStringLiteral("singleFileDialogPanel");
  // The panel size is computed from the window area; for example, a 1440 × 920 window while
  // editing gives 980 × 720.
  entry.look.size = [](const Workspace& s, QSize area) {
    const auto size = singleFileDialogSize(s.singleEdit, area.width(), area.height());
    return QSize(size.width, size.height);
  };
  return entry;
}

}  // namespace selvane::ui
