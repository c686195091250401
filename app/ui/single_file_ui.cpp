/*
 * Implements the single-file edit screens: the edit button, the row entrance used by the field
 * list, the edit dialog and the discard question. The edit button starts an edit of the path it
 * was last synced with. The edit dialog stacks one pane per singleFilePane value. Both dialogs
 * reach the window as dialogEntry values whose open predicates split on singleEdit.mode: the
 * dialog needs an active edit with mode other than "discard", and the alert needs mode "discard",
 * so at most one of them is open. Buttons run their work through connectOperation and the shared
 * syncRequest, and sync then reads the new Workspace state back into the widgets.
 */
#include "ui/single_file_ui.h"

#include <algorithm>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "ui/keyboard_focus.h"
#include "ui/single_file_ui/editor_pane.h"
#include "ui/single_file_ui/pane_parts.h"
#include "ui/single_file_ui/save_choice_pane.h"
#include "ui/single_file_ui/saved_pane.h"
#include "workspace/single_file.h"

namespace selvane::ui {
namespace {

// Turns Return or Enter into a click on the focused button. It returns false for any other key,
// and when focus is not on an enabled button, so the caller passes the event on to the base
// handler.
bool pressFocusedButton(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  if (!button || !button->isEnabled()) return false;
  button->click();
  event->accept();
  return true;
}

}  // namespace

// ---- the edit button ------------------------------------------------------------------------------

SingleFileEditButton::SingleFileEditButton(Workspace& w, syncRequest changed, QWidget* parent)
    : ActionButton(QStringLiteral("修改此文件"), iconName::sliders, false, parent) {
  // The path is read at the click, not captured at construction: the shown file changes under it.
  connectOperation(this, &QPushButton::clicked, w, std::move(changed),
                   [this](Workspace& s) { beginSingleFileEdit(s, path_); });
}

void SingleFileEditButton::sync(const Workspace& w, const std::string& path) {
  // The stored path is what the click handler reads. Visibility and enablement are recomputed from
  // the workspace on each sync, so the button follows jobs and edits starting or ending.
  path_ = path;
  setVisible(singleFileEditButtonShown(w));
  setEnabled(canBeginSingleFileEdit(w, path));
}

// ---- the rows' entrance ---------------------------------------------------------------------------

rowEntrance::rowEntrance(QListView* view) : QObject(view), view_(view) {
  // About one frame at 60 Hz; each tick repaints the viewport so the delegate redraws rows at the
  // current progress().
  tick_.setInterval(16);
  connect(&tick_, &QTimer::timeout, this, [this] {
    // The tick that finds 180 ms passed stops the timer but still repaints once, so the rows end
    // drawn at progress 1 rather than one frame short.
    if (!started_.isValid() || started_.elapsed() >= 180) tick_.stop();
    view_->viewport()->update();
  });
}

void rowEntrance::play() {
  started_.start();
  tick_.start();
}

qreal rowEntrance::progress() const {
  // Before the first play the clock is invalid and rows draw fully in. Example: 90 ms in gives t =
  // 0.5, and OutCubic gives 1 − 0.5³ = 0.875.
  if (!started_.isValid()) return 1.0;
  const qreal t = std::min<qreal>(1.0, static_cast<qreal>(started_.elapsed()) / 180.0);
  return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

// ---- the dialog -----------------------------------------------------------------------------------

singleFilePane shownSingleFilePane(const singleFileEditState& e) {
  // Loading outranks every mode. "saved" without a saved result shows the empty pane, and any
  // other mode shows the editor only when a snapshot exists.
  if (e.loading) return singleFilePane::none;
  if (e.mode == "save") return singleFilePane::saveChoice;
  if (e.mode == "saved") return e.saved ? singleFilePane::saved : singleFilePane::none;
  return e.snapshot ? singleFilePane::editor : singleFilePane::none;
}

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
  // The array order must follow singleFilePane's enumerators (none, editor, saveChoice, saved),
  // since sync indexes panes_ by the enum's value.
  panes_ = {empty, new SingleFileEditorPane(w, changed, body_), new SingleFileSaveChoicePane(w, changed, body_),
            new SingleFileSavedPane(w, changed, body_)};
  for (SingleFilePane* pane : panes_) body_->addWidget(pane);
  col->addWidget(body_, 1);

  connectOperation(close_, &QToolButton::clicked, w, std::move(changed), closeSingleFileEdit);
}

void SingleFileDialog::sync(const Workspace& w) {
  const auto& e = w.singleEdit;
  showText(title_, text(singleFileDialogTitle(e)));
  if (accessibleName() != title_->text()) setAccessibleName(title_->text());  // the dialog's name
  close_->setEnabled(canCloseSingleFileDialog(w));
  path_->setFullText(text(e.path));
  loading_->setVisible(e.loading);
  error_->setVisible(!e.loading && !e.err.empty());
  // Compared first so an unchanged error text is not set again on every sync.
  if (error_->text() != text(e.err)) error_->setText(text(e.err));

  const singleFilePane shown = shownSingleFilePane(e);
  SingleFilePane* pane = panes_[static_cast<std::size_t>(shown)];
  body_->setCurrentWidget(pane);
  if (shown != shown_) {
    // Each pane starts with the keyboard where its work is: the search, the copy, the finish.
    shown_ = shown;
    QWidget* first = pane->firstFocus();
    // Focus moves only while the dialog is visible; when it is hidden, showEvent places focus from
    // shown_ once it appears.
    if (first && isVisible()) first->setFocus(Qt::OtherFocusReason);
  }
  pane->sync(w);
}

void SingleFileDialog::showEvent(QShowEvent* event) {
  ScreenWidget::showEvent(event);
  // Back from the discard question: where the keyboard was. Opened on a pane at once (no reading
  // shown first): where the pane's work is.
  if (QWidget* last = focusWidget(); last && isAncestorOf(last) && canTakeFocus(last)) return;
  // Reached only when no widget inside the dialog can keep focus; the current pane's first-focus
  // widget takes it if visible.
  QWidget* first = panes_[static_cast<std::size_t>(shown_)]->firstFocus();
  if (first && first->isVisible()) first->setFocus(Qt::OtherFocusReason);
}

void SingleFileDialog::keyPressEvent(QKeyEvent* event) {
  // Enter on a button presses it; elsewhere it does nothing (a new line in the value box).
  if (!pressFocusedButton(event)) ScreenWidget::keyPressEvent(event);
}

dialogEntry singleFileDialogEntry(Workspace& w, syncRequest changed) {
  // Closed while the discard question is asked, so the alert never stacks over this dialog.
  dialogEntry entry{[](const Workspace& s) { return s.singleEdit.active() && s.singleEdit.mode != "discard"; },
                    dismissSingleFileDialog, new SingleFileDialog(w, std::move(changed))};
  entry.look.backdrop = QColor(20, 30, 48, 56);
  entry.look.padding = 24;
  entry.look.panel = QStringLiteral("singleFileDialogPanel");
  entry.look.size = [](const Workspace& s, QSize area) {
    // Recomputed each time the window asks, from the edit state and the available area.
    const auto size = singleFileDialogSize(s.singleEdit, area.width(), area.height());
    return QSize(size.width, size.height);
  };
  return entry;
}

// ---- the discard question -------------------------------------------------------------------------

SingleFileDiscardAlert::SingleFileDiscardAlert(Workspace& w, syncRequest changed, QWidget* parent)
    : ScreenWidget(parent) {
  setAccessibleName(QStringLiteral("放弃未保存的修改？"));
  setAccessibleDescription(QStringLiteral("此文件的修改尚未写入磁盘。"));  // heard with the question
  auto* col = vbox(this, 12);
  col->addWidget(textLabel(QStringLiteral("放弃未保存的修改？"), strongText(17), this));
  col->addWidget(textLabel(QStringLiteral("此文件的修改尚未写入磁盘。"), mutedText(13), this));
  col->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addStretch(1);
  keep_ = actionButton(QStringLiteral("继续编辑"), std::nullopt, false, this);
  keep_->setObjectName(QStringLiteral("keepButton"));
  discard_ = actionButton(QStringLiteral("放弃修改"), std::nullopt, true, this);
  discard_->setObjectName(QStringLiteral("discardButton"));
  buttons->addWidget(keep_);
  buttons->addWidget(discard_);
  col->addLayout(buttons);
  // changed is copied for the first connection and moved only into the last, since both buttons
  // need it.
  connectOperation(keep_, &QPushButton::clicked, w, changed, [](Workspace& s) { answerSingleFileDiscard(s, false); });
  connectOperation(discard_, &QPushButton::clicked, w, std::move(changed),
                   [](Workspace& s) { answerSingleFileDiscard(s, true); });
}

void SingleFileDiscardAlert::showEvent(QShowEvent* event) {
  ScreenWidget::showEvent(event);
  keep_->setFocus(Qt::OtherFocusReason);  // the safe answer first
}

void SingleFileDiscardAlert::keyPressEvent(QKeyEvent* event) {
  if (!pressFocusedButton(event)) ScreenWidget::keyPressEvent(event);
}

dialogEntry singleFileDiscardAlertEntry(Workspace& w, syncRequest changed) {
  // No close: the backdrop does not answer the question. Escape answers "继续编辑", which loses
  // nothing.
  dialogEntry entry{[](const Workspace& s) { return s.singleEdit.mode == "discard"; },
                    {},
                    new SingleFileDiscardAlert(w, std::move(changed))};
  entry.escape = [](Workspace& s) { answerSingleFileDiscard(s, false); };
  // Example: in a 400×300 area the bound is 336×236, so the alert is 336×180; it is never larger
  // than 440×180.
  entry.look.size = [](const Workspace&, QSize area) { return QSize(440, 180).boundedTo(area - QSize(64, 64)); };
  return entry;
}

}  // namespace selvane::ui
