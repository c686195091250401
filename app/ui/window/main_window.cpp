/*
 * Builds the main window over a shared Workspace and redraws it from that state. Every part
 * receives the workspace and a sync request. requestSync queues at most one sync() on the event
 * loop, and sync() pushes the state into the sidebar, bars, tabs, strips, pages and bottom bar,
 * then shows, raises or hides each dialog overlay according to its open test, and settles the
 * keyboard focus. Escape, the root's resizes and files dropped on the row are handled here, and
 * droppedPaths turns dropped URLs into byte-exact paths for the workspace's import.
 */
#include "ui/window/main_window.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QByteArray>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLatin1String>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSizePolicy>
#include <QString>
#include <QStringLiteral>
#include <QUrl>
#include <QWidget>

#include "identity.h"
#include "ui/accessibility/tab_stops.h"
#include "ui/files/files_page.h"
#include "ui/image/large_image_dialog.h"
#include "ui/preview/preview_page.h"
#include "ui/results/output_tags_page.h"
#include "ui/results/results_page.h"
#include "ui/rules/rule_dialog.h"
#include "ui/rules/rules_page.h"
#include "ui/screen.h"
#include "ui/single_file/single_file_dialog.h"
#include "ui/single_file/single_file_discard_alert.h"
#include "ui/single_file/single_viewer_page.h"
#include "ui/single_file/single_viewer_topbar.h"
#include "ui/tags/full_value_dialog.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/message_strip.h"
#include "ui/window/bottom_bar.h"
#include "ui/window/dialog_overlay.h"
#include "ui/window/page_area.h"
#include "ui/window/release_notes_dialog.h"
#include "ui/window/sidebar.h"
#include "ui/window/tabs.h"
#include "ui/window/top_bar.h"
#include "ui/window/welcome_page.h"
#include "workspace/batch_run.h"
#include "workspace/workspace.h"

namespace selvane::ui {

namespace {

// Gives each dialog slot's overlay its object name; dialogCount is no dialog and gets an empty
// name.
QString overlayName(MainWindow::dialog which) {
  switch (which) {
    case MainWindow::ruleDialog: return QStringLiteral("ruleDialogOverlay");
    case MainWindow::releaseNotesDialog: return QStringLiteral("releaseNotesOverlay");
    case MainWindow::fullValueDialog: return QStringLiteral("fullValueOverlay");
    case MainWindow::singleEditorDialog: return QStringLiteral("singleEditorOverlay");
    case MainWindow::singleDiscardAlert: return QStringLiteral("singleDiscardOverlay");
    case MainWindow::largeImageDialog: return QStringLiteral("largeImageOverlay");
    case MainWindow::dialogCount: break;
  }
  return {};
}

}  // namespace

std::vector<std::string> droppedPaths(const QList<QUrl>& urls) {
  std::vector<std::string> paths;
  for (const QUrl& url : urls) {
    const bool local = url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
    // The path's percent escapes are the file name's bytes; QString would lose those that are not UTF-8.
    const QByteArray bytes =
        local ? QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()) : url.toEncoded();
    // The length is passed explicitly, so a NUL byte decoded from %00 stays inside the string
    // instead of ending it.
    paths.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  return paths;
}

MainWindow::MainWindow(Workspace& w) : w_(w) {
  setWindowTitle(QString::fromLatin1(identity::applicationName));
  resize(1440, 920);
  setMinimumSize(1100, 760);
  // Every part gets this request, so any number of changes made in one event end in a single
  // queued sync.
  const syncRequest changed = [this] { requestSync(); };

  root_ = new QWidget(this);
  // The row, the drag highlight and the overlays are children of the root without a layout, so the
  // root's resizes are filtered to place them by hand.
  root_->installEventFilter(this);
  setCentralWidget(root_);

  row_ = new QWidget(root_);
  row_->setObjectName(QStringLiteral("dropRow"));
  row_->setAccessibleName(QStringLiteral("DICOM 拖入区域"));
  row_->setAcceptDrops(true);
  // Drag and drop events arrive at the row and are handled in eventFilter.
  row_->installEventFilter(this);
  auto* rowLayout = hbox(row_, 0);
  sidebar_ = new Sidebar(w_, changed, row_);
  rowLayout->addWidget(sidebar_);

  auto* column = new QWidget(row_);
  column->setObjectName(QStringLiteral("mainColumn"));
  column->setAttribute(Qt::WA_StyledBackground);
  column->setMinimumWidth(0);
  // With no minimum width and an Ignored policy, the column takes whatever width the sidebar
  // leaves.
  column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* col = vbox(column, 0);
  singleTopbar_ = new SingleViewerTopbar(w_, changed, column);
  col->addWidget(singleTopbar_);
  topbar_ = new TopBar(w_, changed, column);
  col->addWidget(topbar_);
  tabs_ = new Tabs(w_, changed, column);
  col->addWidget(tabs_);
  error_ = new MessageStrip(true, column);
  error_->setObjectName(QStringLiteral("errorStrip"));
  col->addWidget(error_);
  demoStrip_ = new MessageStrip(false, column);
  demoStrip_->setObjectName(QStringLiteral("demoStrip"));
  demoStrip_->setText(QStringLiteral("合成演示：未读取患者文件，安全写入已停用。"));
  col->addWidget(demoStrip_);
  pages_ = new PageArea(column);
  col->addWidget(pages_, 1);
  rowLayout->addWidget(column, 1);

  // Every page in its slot, one call each.
  setScreen(PageArea::welcome, new WelcomePage(w_, changed, pages_));

  setScreen(PageArea::files, new FilesPage(w_, changed, pages_));

  setScreen(PageArea::rules, new RulesPage(w_, changed, pages_));

  setScreen(PageArea::previewPage, new PreviewPage(w_, changed, pages_));

  // The results page is given the output-tags page as well; that page is made here without a
  // parent.
  setScreen(PageArea::results, new ResultsPage(w_, changed, new OutputTagsPage(w_, changed, nullptr), pages_));

  setScreen(PageArea::singleViewer, new SingleViewerPage(w_, changed, pages_));

  // Made after the pages: Tab follows the screen, the page before the bar below it.
  bottom_ = new BottomBar(
      w_, changed, [this] { runPreview(w_); }, [this] { runExecute(w_); }, column);
  bottom_->setObjectName(QStringLiteral("batchBar"));
  col->addWidget(bottom_);

  // The highlight lies over the whole root but lets the mouse through, so drag events still reach
  // the row beneath it.
  highlight_ = new QWidget(root_);
  highlight_->setAttribute(Qt::WA_TransparentForMouseEvents);
  highlight_->setObjectName(QStringLiteral("dropHighlight"));
  highlight_->hide();

  // Every dialog in its slot, one call each, as for the pages.
  setDialog(ruleDialog, ruleDialogEntry(w_, changed));

  setDialog(releaseNotesDialog, releaseNotesDialogEntry(w_, changed));

  setDialog(fullValueDialog, fullValueDialogEntry(w_, changed));

  setDialog(singleEditorDialog, singleFileDialogEntry(w_, changed));

  setDialog(singleDiscardAlert, singleFileDiscardAlertEntry(w_, changed));

  setDialog(largeImageDialog, largeImageDialogEntry(w_, changed));

  // Placement and the first sync come last, once every part and dialog exists.
  layoutRoot();
  sync();
}

// Replaces the slot's overlay and deletes any earlier one; an entry without content gets an empty
// ScreenWidget. An entry without close makes an overlay that closes itself, and only entries with
// close have the backdrop's closeRequested connected.
void MainWindow::setDialog(dialog which, dialogEntry entry) {
  dialogSlot& d = dialogs_[which];
  delete d.overlay;
  ScreenWidget* content = entry.content ? entry.content : new ScreenWidget;
  d = {new DialogOverlay(content, !entry.close, entry.look, root_), std::move(entry.open), std::move(entry.close),
       std::move(entry.look.size), std::move(entry.escape)};
  if (d.close) {
    connect(d.overlay, &DialogOverlay::closeRequested, this, [this, which] {
      // The slot is looked up again when the signal fires, so the handler always reaches the
      // slot's current close.
      dialogs_[which].close(w_);
      requestSync();
    });
  }
  d.overlay->setObjectName(overlayName(which));
  d.overlay->setGeometry(root_->rect());
  sizePanel(d);
}

void MainWindow::sizePanel(dialogSlot& d) {
  // With no size function the panel keeps sizing itself from its content.
  if (d.size) d.overlay->setPanelSize(d.size(w_, root_->size()));
}

void MainWindow::requestSync() {
  // Requests made before the queued call runs collapse into one; sync() clears the flag at its
  // start, so a request made during a sync queues the next one.
  if (syncQueued_) return;
  syncQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { sync(); }, Qt::QueuedConnection);
}

void MainWindow::sync() {
  syncQueued_ = false;
  // Where the keyboard was before this state is shown: a control that the state disables or hides
  // gets it back, or the page's first control when it is gone.
  // While a panel or an alert has the keyboard, the control that had it here is the window's.
  QPointer<QWidget> before = QApplication::focusWidget();
  // A focus in another top-level window is ignored in favour of the focus this window last held.
  if (before && before->window() != this) before = focusWidget();
  const bool hadFocus = before != nullptr;
  w_.drainAssociatedFiles();

  // While a single-file edit is active, the whole row, pages and bars included, takes no input.
  row_->setEnabled(!w_.singleEdit.active());
  sidebar_->setVisible(!w_.singleViewer && !w_.collapsed);
  // The sidebar and the single-viewer bar are synced only while shown; the top bar, tabs and
  // bottom bar are synced even while hidden.
  if (sidebar_->isVisibleTo(row_)) sidebar_->sync(w_);
  singleTopbar_->setVisible(w_.singleViewer);
  if (w_.singleViewer) singleTopbar_->sync(w_);
  topbar_->setVisible(!w_.singleViewer);
  tabs_->setVisible(!w_.singleViewer);
  topbar_->sync(w_);
  tabs_->sync(w_);
  error_->setVisible(!w_.err.empty());
  error_->setText(text(w_.err));
  demoStrip_->setVisible(w_.demo);
  pages_->sync(w_);
  bottom_->setVisible(!w_.singleViewer);
  bottom_->sync(w_);

  // Dialogs that open take the keyboard first, then those that close give it back: a dialog that
  // replaces another (the discard question and the editor) hands on the control that opened it.
  DialogOverlay* top = nullptr;
  // Each slot's open test is asked once, so all three passes below act on the same answers.
  std::array<bool, dialogCount> opens{};
  std::transform(dialogs_.begin(), dialogs_.end(), opens.begin(),
                 [this](const dialogSlot& d) { return d.open && d.open(w_); });
  QWidget* opener = before;
  for (std::size_t i = 0; i < dialogCount; ++i) {
    const DialogOverlay* overlay = dialogs_[i].overlay;
    // A dialog that is closing and holds the focus hands its own opener on, so a dialog replacing
    // it (the discard question after the editor) returns the focus to the control that opened the
    // first one.
    if (!opens[i] && overlay->isVisible() && overlay->holdsFocus()) opener = overlay->opener();
  }
  for (std::size_t i = 0; i < dialogCount; ++i) {
    auto& d = dialogs_[i];
    if (!opens[i]) continue;
    // Size and content are refreshed on every sync while a dialog is open, not only when it opens.
    sizePanel(d);
    d.overlay->content()->sync(w_);
    if (!d.overlay->isVisible()) {
      d.overlay->setGeometry(root_->rect());
      // Only a dialog that was hidden is opened; one already shown keeps its opener and its focus.
      d.overlay->open(opener);
    }
    // Later slots are raised after earlier ones, so the highest-numbered open dialog ends on top
    // and is the one kept in top.
    d.overlay->raise();
    top = d.overlay;
  }
  for (std::size_t i = 0; i < dialogCount; ++i) {
    DialogOverlay* overlay = dialogs_[i].overlay;
    if (opens[i] || !overlay->isVisible()) continue;
    // The focus goes back to the opener only when no dialog stays open; otherwise the open dialog
    // takes it just below.
    if (!top && overlay->holdsFocus()) returnFocus(overlay->opener());
    overlay->hide();
  }
  // An open dialog on top that lost the keyboard, for instance to a dialog that has just closed,
  // takes it back with the opener it already has.
  if (top && !top->holdsFocus()) top->open(top->opener());
  if (!top) {
    // With no dialog up: a return held back during a job is dropped if the keyboard went elsewhere
    // meanwhile, and is tried again otherwise.
    if (waiting_ && hadFocus) {
      waiting_ = false;  // the user took the keyboard elsewhere meanwhile
    } else if (waiting_) {
      returnFocus(waitingFor_);
    } else if (hadFocus && !canTakeFocus(before) && !insideDialog(before)) {
      returnFocus(before);
    }
  }
  // The drag highlight is dropped if imports stop being allowed in the middle of a drag.
  if (dragging_ && !w_.canImportSources()) showDragHighlight(false);
}

bool MainWindow::insideDialog(const QWidget* widget) const {
  return widget && std::any_of(dialogs_.begin(), dialogs_.end(),
                               [widget](const dialogSlot& d) { return d.overlay->isAncestorOf(widget); });
}

// Falls back in order: the control itself; while a job runs, no focus at all until a later sync
// retries; otherwise the first Tab stop of the shown page, then of the bottom bar, then of the
// row.
void MainWindow::returnFocus(QWidget* to) {
  waiting_ = false;
  if (canTakeFocus(to)) {
    to->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (!w_.busy.empty()) {
    // A job holds the control: the keyboard rests nowhere meanwhile (a key pressed then works
    // nothing under it) and comes back when the job ends.
    waiting_ = true;
    waitingFor_ = to;
    // The focus is cleared so that keys pressed during the job reach no control.
    if (QWidget* focus = focusWidget()) focus->clearFocus();
    return;
  }
  // Gone for good: the page's first control, else the bar's, else the window's.
  for (const QWidget* part : {static_cast<const QWidget*>(pages_->shown()), static_cast<const QWidget*>(bottom_),
                              static_cast<const QWidget*>(row_)}) {
    if (!part || !part->isVisible()) continue;
    const QList<QWidget*> stops = tabStopsIn(part);
    if (!stops.isEmpty()) {
      stops.front()->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) {
    QMainWindow::keyPressEvent(event);
    return;
  }
  // Searched from the last slot down, matching the order in which sync raises them, so Escape
  // reaches the dialog on top.
  for (auto d = dialogs_.rbegin(); d != dialogs_.rend(); ++d) {
    if (!d->open || !d->open(w_)) continue;
    // The dialog on top decides; one that closes itself keeps those below open too, and a
    // question gives its escape answer.
    if (const auto& onEscape = d->close ? d->close : d->escape) {
      onEscape(w_);
      requestSync();
    }
    break;
  }
  // Escape is accepted even when no dialog is open, so it goes no further.
  event->accept();
}

void MainWindow::layoutRoot() {
  const QRect all = root_->rect();
  row_->setGeometry(all);
  highlight_->setGeometry(all);
  for (auto& d : dialogs_) {
    d.overlay->setGeometry(all);
    // The panels are sized again because a size function may depend on the root's new size.
    sizePanel(d);
  }
}

void MainWindow::showDragHighlight(bool on) {
  dragging_ = on;
  highlight_->setVisible(on);
  if (on) highlight_->raise();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The root's resize is handled first; the root is not the row, so the event then goes on to the
  // base filter.
  if (watched == root_ && event->type() == QEvent::Resize) layoutRoot();
  if (watched != row_) return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // A drag is accepted only while the workspace can import and the data carries URLs; the
      // highlight follows that answer on each move.
      if (w_.canImportSources() && drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        showDragHighlight(true);
      } else {
        drag->ignore();
        showDragHighlight(false);
      }
      // Returning true keeps the row itself from handling the drag events.
      return true;
    }
    case QEvent::DragLeave: showDragHighlight(false); return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      showDragHighlight(false);
      // A drop that is not allowed is refused with the highlight already gone and no sync.
      if (!w_.canImportSources() || !drop->mimeData()->hasUrls()) {
        drop->ignore();
        return true;
      }
      const auto paths = droppedPaths(drop->mimeData()->urls());
      drop->acceptProposedAction();
      // droppedPaths gives one path per URL, so the list is empty only when the drop carried no
      // URLs.
      if (!paths.empty()) w_.importPaths(paths);
      // The sync shows whatever the import changed, including an error it set.
      requestSync();
      return true;
    }
    default: return QMainWindow::eventFilter(watched, event);
  }
}

}  // namespace selvane::ui
