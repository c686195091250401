#include "platform/panels.h"

#include <sys/stat.h>

#include <future>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QMimeDatabase>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTreeView>

namespace selvane {

mainWindowServices::mainWindowServices(QObject* context, std::function<QWidget*()> parent,
                                       std::function<void()> afterStep,
                                       std::function<bitmap(const PreviewRaster&)> makeBitmap)
    : context_(context),
      parent_(std::move(parent)),
      afterStep_(std::move(afterStep)),
      makeBitmap_(std::move(makeBitmap)) {}

void mainWindowServices::post(step fn) {
  QMetaObject::invokeMethod(
      context_,
      [fn = std::move(fn), after = afterStep_] {
        if (fn) fn();
        if (after) after();
      },
      Qt::QueuedConnection);
}

bitmap mainWindowServices::toBitmap(PreviewRaster raster) const { return makeBitmap_ ? makeBitmap_(raster) : nullptr; }

namespace {

// How long the window is asked, again and again, to become the active one after a panel closed,
// and how long it must then stay active for the return to be done.
constexpr int windowReturnDeadlineMs = 8000;
constexpr int windowReturnSteadyMs = 1000;
constexpr int windowReturnIntervalMs = 150;

// Brings the window back as the active one once a panel over it has closed, with the keyboard
// where it was. A window manager may activate nothing when a transient closes, pass over an
// activation request, or take the activation away again as it tidies up after the panel (openbox
// does each now and then), and a screen reader then hears nothing of the window until the user
// switches away and back: the window is asked again whenever it is not active, until it has
// stayed active a moment, for a bounded time. Qt gives a window that becomes active without a
// focused control its first control: the control that had the keyboard before the panel gets it
// back instead, and a window whose keyboard rested nowhere (a job holds the control that opened
// the panel, which gets the focus back when the job ends) is left so.
class windowReturn final : public QObject {
 public:
  windowReturn(QWidget* window, QWidget* focused)
      : QObject(window), window_(window), focused_(focused), hadFocus_(focused != nullptr) {
    window_->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (settling_ && now && window_->isAncestorOf(now)) settle();
    });
    connect(&timer_, &QTimer::timeout, this, &windowReturn::tick);
    clock_.start();
    timer_.start(windowReturnIntervalMs);
    if (window_->isActiveWindow()) {
      settle();
      steady_.start();
    } else {
      ask();
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::WindowActivate) {
      // Right after this event Qt focuses the window's focused control again, or its first control
      // when it has none: only that first control is corrected. A control focused since the panel
      // closed (the job ended and gave the keyboard back) keeps it.
      settling_ = window_->focusWidget() == nullptr;
      if (!settling_) return false;
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (settling_) settle();
          },
          Qt::QueuedConnection);
    } else if (watched == window_ && event->type() == QEvent::WindowDeactivate) {
      settling_ = false;
    }
    return false;
  }

 private:
  void ask() {
    window_->raise();
    window_->activateWindow();
  }

  void tick() {
    if (window_->isActiveWindow()) {
      if (!steady_.isValid()) steady_.start();
      if (steady_.elapsed() >= windowReturnSteadyMs) deleteLater();
      return;
    }
    steady_.invalidate();
    if (clock_.elapsed() > windowReturnDeadlineMs) {
      deleteLater();
    } else if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget()) {
      // Another window of ours in front (a panel or an alert opened meanwhile) keeps its place.
      ask();
    }
  }

  void settle() {
    settling_ = false;
    QWidget* now = QApplication::focusWidget();
    if (focused_ && focused_->isEnabled() && focused_->isVisible() && focused_->window() == window_) {
      if (now != focused_) focused_->setFocus(Qt::OtherFocusReason);
    } else if ((!hadFocus_ || focused_) && now && window_->isAncestorOf(now)) {
      // The control that had the keyboard is held by a job now (or it rested nowhere): nothing
      // else takes it meanwhile.
      now->clearFocus();
    }
  }

  QWidget* window_;
  QPointer<QWidget> focused_;
  bool hadFocus_;
  bool settling_ = false;
  QTimer timer_;
  QElapsedTimer clock_, steady_;
};

// The return under way, at most one: a panel opened while an earlier one's return still asks
// starts afresh when it closes.
QPointer<windowReturn>& returning() {
  static QPointer<windowReturn> current;
  return current;
}

// Shows a panel over the parent and brings the parent's window back when it closes.
template <class Show>
auto shownOver(QWidget* parent, const Show& show) {
  QWidget* window = parent ? parent->window() : nullptr;
  QWidget* focused = window ? window->focusWidget() : nullptr;
  delete returning().data();
  auto answer = show(parent);
  if (window && window->isVisible()) returning() = new windowReturn(window, focused);
  return answer;
}

// Shows a panel on the context's thread and waits there for its answer when called from a task.
template <class Answer, class Show>
Answer shownOnUIThread(QObject* context, const std::function<QWidget*()>& parent, Show show) {
  if (QThread::currentThread() == context->thread()) return shownOver(parent ? parent() : nullptr, show);
  auto answer = std::make_shared<std::promise<Answer>>();
  auto chosen = answer->get_future();
  QMetaObject::invokeMethod(
      context, [answer, show, parent] { answer->set_value(shownOver(parent ? parent() : nullptr, show)); },
      Qt::QueuedConnection);
  try {
    return chosen.get();
  } catch (const std::future_error&) {
    // The application quit before the panel could be shown.
    return Answer{};
  }
}

}  // namespace

Result<std::vector<std::string>> mainWindowServices::openPanel(const openPanelSettings& settings) {
  return shownOnUIThread<std::vector<std::string>>(
      context_, parent_, [settings](QWidget* parent) { return showOpenPanel(parent, settings); });
}

Result<std::string> mainWindowServices::savePanel(const savePanelSettings& settings) {
  return shownOnUIThread<std::string>(context_, parent_,
                                      [settings](QWidget* parent) { return showSavePanel(parent, settings); });
}

std::unique_ptr<QTranslator> toolkitTranslator(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return nullptr;
  }
  return translator;
}

namespace {

QString panelText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string pathBytes(const QString& text) {
  const QByteArray encoded = QFile::encodeName(text);
  return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

// Whether the panel can name this path: its bytes survive the trip through Qt's text.
bool nameable(const std::string& path) { return pathBytes(panelText(path)) == path; }

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A panel's popups close as it hides. The name field's offers stay open when Return accepts the
// panel, and Qt takes no window as activated while a popup is open: offers outliving the panel
// would keep the window below inactive, to the application and to a screen reader, though the
// window manager gives it the keyboard. Only the panel's own can be open then (it is modal).
class popupsCloseWithPanel final : public QObject {
 public:
  explicit popupsCloseWithPanel(QWidget* panel) : QObject(panel) { panel->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != parent() || event->type() != QEvent::Hide) return false;
    // One that refuses to close is left, rather than asked for ever.
    for (QWidget *popup = QApplication::activePopupWidget(), *last = nullptr; popup && popup != last;
         last = popup, popup = QApplication::activePopupWidget()) {
      popup->close();
    }
    return false;
  }
};

// The message above the folder box, over the dialog's whole width: the dialog's own "Look in"
// label stays, so the folder box keeps its width and shows where the file goes.
void showMessage(QFileDialog& dialog, const QString& message) {
  if (message.isEmpty()) return;
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  auto* label = new QLabel(message, &dialog);
  label->setObjectName(QStringLiteral("panelMessage"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (!grid) {
    dialog.layout()->addWidget(label);
    return;
  }
  struct placed {
    QLayoutItem* item;
    int row, column, rows, columns;
  };
  std::vector<placed> items;
  for (int i = grid->count() - 1; i >= 0; --i) {
    placed p{nullptr, 0, 0, 0, 0};
    grid->getItemPosition(i, &p.row, &p.column, &p.rows, &p.columns);
    p.item = grid->takeAt(i);
    items.push_back(p);
  }
  int columns = 1;
  for (const auto& p : items) {
    grid->addItem(p.item, p.row + 1, p.column, p.rows, p.columns);
    columns = std::max(columns, p.column + p.columns);
  }
  grid->addWidget(label, 0, 0, 1, columns);
}

// Qt sizes the detail view's columns for short English texts, which a translated header or type
// ("文件夹") and our larger font outgrow. Each column after the name gets its header's width or a
// long sample's, whichever is wider, and once shown the panel widens by what its view still lacks.
void fitColumns(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return;
  QHeaderView* header = view->header();
  const QFontMetrics metrics(view->font());
  // The panel's model writes sizes and times in the system's locale, which need not be the
  // application's: each is measured in both.
  const QLocale locale, system = QLocale::system();
  const QDateTime late(QDate(2028, 12, 28), QTime(23, 58, 58));
  // The types are the descriptions of the folders and the files the panel shows: ours first.
  const QStringList samples[] = {
      {},
      {locale.formattedDataSize(999'990'000'000LL), system.formattedDataSize(999'990'000'000LL)},
      {QMimeDatabase().mimeTypeForName(QStringLiteral("application/dicom")).comment(),
       QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment(),
       QCoreApplication::translate("QAbstractFileIconProvider", "%1 File").arg(QStringLiteral("dicom"))},
      {locale.toString(late, QLocale::ShortFormat), system.toString(late, QLocale::ShortFormat)},
  };
  const int padding = 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 16;
  for (int column = 1; column < header->count() && column < static_cast<int>(std::size(samples)); ++column) {
    int wanted = header->sectionSizeHint(column);
    for (const QString& sample : samples[column])
      wanted = std::max(wanted, metrics.horizontalAdvance(sample) + padding);
    if (header->sectionSize(column) < wanted) header->resizeSection(column, wanted);
  }
  QTimer::singleShot(0, &dialog, [&dialog, view, header] {
    const int lacking = header->length() - view->viewport()->width();
    if (lacking <= 0) return;
    int width = dialog.width() + lacking;
    if (const QScreen* screen = dialog.screen()) width = std::min(width, screen->availableGeometry().width());
    dialog.resize(width, dialog.height());
  });
}

}  // namespace

std::string showSavePanel(QWidget* parent, const savePanelSettings& s) {
  QFileDialog dialog(parent, QString::fromStdString(s.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The engine refuses an existing file with its own message; the panel does not ask first.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(s.buttonLabel));
  if (!s.createFolders) dialog.setOption(QFileDialog::ReadOnly);
  if (s.showHiddenFiles) dialog.setFilter(dialog.filter() | QDir::Hidden);

  // Qt names files by text. A folder whose name is not valid UTF-8 cannot be opened in the panel:
  // it opens on the nearest folder it can show, with the rest of the path in the name field, and a
  // path left pointing there is turned back into the folder's own bytes.
  const std::string folder = folderOf(s.defaultPath);
  const bool folderNameable = nameable(folder);
  QString message = QString::fromStdString(s.message);
  if (!folderNameable) {
    std::string shown = folder;
    while (!nameable(shown) || !isFolder(shown)) shown = folderOf(shown);
    dialog.setDirectory(panelText(shown));
    if (!message.isEmpty()) message += QLatin1Char('\n');
    message += QStringLiteral(
        "原文件所在文件夹的名称含有无法显示的字符，此窗口无法打开它；保留文件名一栏中的路径，副本仍保存到该文件夹。");
  }
  showMessage(dialog, message);
  dialog.selectFile(panelText(s.defaultPath));
  fitColumns(dialog);
  new popupsCloseWithPanel(&dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QString chosen = dialog.selectedFiles().front();
  if (chosen == panelText(s.defaultPath)) return s.defaultPath;
  const QString folderText = panelText(folder) + QLatin1Char('/');
  if (!folderNameable && chosen.startsWith(folderText) && !chosen.mid(folderText.size()).contains(QLatin1Char('/'))) {
    return folder + "/" + pathBytes(chosen.mid(folderText.size()));
  }
  return pathBytes(chosen);
}

std::vector<std::string> showOpenPanel(QWidget* parent, const openPanelSettings& s) {
  QFileDialog dialog(parent, QString::fromStdString(s.title));
  // Our own dialog, so that the button label and the message can be set.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(s.buttonLabel));
  showMessage(dialog, QString::fromStdString(s.message));
  if (s.chooseFolders) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog.setFileMode(s.multipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!s.createFolders) dialog.setOption(QFileDialog::ReadOnly);
  if (s.showHiddenFiles) dialog.setFilter(dialog.filter() | QDir::Hidden);
  fitColumns(dialog);
  new popupsCloseWithPanel(&dialog);
  std::vector<std::string> paths;
  if (dialog.exec() != QDialog::Accepted) return paths;
  for (const QString& file : dialog.selectedFiles()) {
    const QByteArray encoded = QFile::encodeName(file);
    paths.emplace_back(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    if (!s.multipleSelection) break;
  }
  return paths;
}

void mainWindowServices::showAndFocus() {
  if (QWidget* window = parent_ ? parent_() : nullptr) {
    // A minimised window is brought back as it was before (maximised or not): showing it alone
    // leaves it an icon.
    if (window->isMinimized())
      window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
  }
}

}  // namespace selvane
