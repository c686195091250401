/*
 * Gathers the shell services declared in the header as free functions over POSIX and Qt, sharing
 * no state between them. writePrivateFile stages bytes in a hidden mkstemp file beside the target
 * and renames it into place, so the target is either left as it was or fully replaced.
 * argumentPaths and hasDocumentExtension work on the raw byte strings of the command line.
 * installApplicationMenu wires each menu action to a lambda that captures the window, the update
 * service or a slot name, and the edit items reach the focused widget through editCommand only
 * when they fire.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QUrl>

#include "identity.h"
#include "platform/update/update_service.h"
#include "selvane_base/ascii_case.h"
#include "selvane_base/paths.h"

namespace selvane {
namespace {

// Formats "<what> <path>: <strerror(errno)>", so it must be called straight after the failing
// system call, before anything else can overwrite errno.
std::string failure(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Sends a standard editing command to whatever text widget has the focus.
void editCommand(const char* slot) {
  QWidget* focus = QApplication::focusWidget();
  // The slot is looked up in its normalized form on the focused widget's meta-object; with no
  // focus, or a widget lacking that slot, the command is dropped silently.
  if (focus && focus->metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot)) >= 0) {
    QByteArray name(slot);
    // invokeMethod takes the bare method name, so "selectAll()" is cut at its parenthesis to
    // "selectAll".
    name.truncate(name.indexOf('('));
    QMetaObject::invokeMethod(focus, name.constData());
  }
}

}  // namespace

void logLine(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills a caller-owned tm, so concurrent log calls do not share the static buffer of
  // localtime.
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
  std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
  // Flushing each line keeps the log in order and visible even if the process ends right after.
  std::fflush(stderr);
}

void silenceQtMessages() {
  // Replaces Qt's handler for the whole process: debug, info and warning messages are dropped, and
  // only fatal ones reach the log.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) logLine(message.toStdString());
  });
}

std::optional<std::string> writePrivateFile(const std::string& path, const QByteArray& bytes) {
  if (!selvane::base::usablePath(path)) return "invalid path";
  const auto slash = path.rfind('/');
  // The temporary must live in the target's folder so rename stays on one file system: "shot.png"
  // gives ".", "/shot.png" gives "/", "/a/b.png" gives "/a".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string pattern = folder + "/.selvane-capture-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return failure("create", path);
  // The mode is narrowed on the open descriptor before any byte is written; a failure here skips
  // the write loop and is reported as a write error.
  bool ok = ::fchmod(fd, 0600) == 0;
  const char* at = bytes.constData();
  std::size_t left = static_cast<std::size_t>(bytes.size());
  // write may store fewer bytes than asked, so the loop advances by n and retries on EINTR; any
  // other zero or negative result stops it.
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  std::optional<std::string> error;
  if (!ok) error = failure("write", path);
  // The descriptor is closed on every path, but only the first error is kept, so a close failure
  // cannot mask an earlier write failure.
  if (::close(fd) != 0 && !error) error = failure("close", path);
  // rename replaces any existing file at path in one step, and the file it installs carries the
  // temporary's 0600 mode.
  if (!error && ::rename(pattern.c_str(), path.c_str()) != 0) error = failure("rename", path);
  // On any failure the temporary is removed; the target is touched only by a successful rename.
  if (error) ::unlink(pattern.c_str());
  return error;
}

bool hasDocumentExtension(std::string_view path, std::string_view extensions) {
  const auto slash = path.rfind('/');
  // Only the last path component is searched, so a dot in a folder name, as in "/x.dcm/file",
  // never counts.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A name with no dot, or ending in one such as "e.", has no extension.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
  const std::string_view ext = name.substr(dot + 1);
  // Walks the list one comma at a time: for "dcm,dicom" and "B.DICOM", "dcm" fails, the prefix
  // through the comma is dropped, and "dicom" matches ignoring case.
  while (!extensions.empty()) {
    const auto comma = extensions.find(',');
    const std::string_view one = extensions.substr(0, comma);
    if (base::equalsIgnoringAsciiCase(ext, one)) return true;
    if (comma == std::string_view::npos) break;
    extensions.remove_prefix(comma + 1);
  }
  return false;
}

std::vector<std::string> argumentPaths(int argc, char** argv, const QStringList& positional) {
  std::string cwd;
  // getcwd with a null buffer allocates the string, which must be freed; if it fails, relative
  // paths are returned unchanged.
  if (char* here = ::getcwd(nullptr, 0)) {
    cwd = here;
    std::free(here);
  }
  std::vector<std::string> out;
  qsizetype next = 0;
  // positional holds the parser's leftovers in argv order, so each argv entry is compared with the
  // next expected one and unmatched entries such as flags are skipped; the raw argv bytes are
  // kept, not the decoded QString.
  for (int i = 1; i < argc && next < positional.size(); ++i) {
    if (QString::fromLocal8Bit(argv[i]) != positional[next]) continue;
    ++next;
    std::string path = argv[i];
    // An empty argument still consumes its positional slot but yields no path.
    if (path.empty()) continue;
    // The slash is skipped only when cwd already ends in one, which avoids "//" when working from
    // the root.
    if (path.front() != '/' && !cwd.empty()) path = cwd + (cwd.back() == '/' ? "" : "/") + path;
    out.push_back(std::move(path));
  }
  return out;
}

std::optional<std::string> openInFileManager(const std::string& folder) {
  const QString path = QFile::decodeName(QByteArray(folder.data(), static_cast<qsizetype>(folder.size())));
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return std::nullopt;
  return "系统文件管理器未能打开该目录";
}

void installApplicationMenu(QMainWindow& window, updateService& updates) {
  QMenuBar* bar = window.menuBar();
  QWidget* owner = &window;

  // Each title has its letter for Alt, in the Chinese manner ("文件(&F)"); the Latin name takes its
  // own first letter.
  QMenu* app = bar->addMenu(QLatin1Char('&') + QString::fromLatin1(identity::applicationName));
  QAction* about = app->addAction(QStringLiteral("关于 Selvane"));
  about->setMenuRole(QAction::AboutRole);
  QObject::connect(about, &QAction::triggered, owner, [owner] {
    QMessageBox::about(owner, QStringLiteral("关于 Selvane"),
                       QStringLiteral("%1 %2").arg(QString::fromLatin1(identity::applicationName),
                                                   QString::fromLatin1(identity::version)));
  });
  QAction* check = app->addAction(QStringLiteral("检查更新…"));
  check->setMenuRole(QAction::ApplicationSpecificRole);
  // Enabled state is read once, here; the lambda holds updates by reference, so the service must
  // outlive the window.
  check->setEnabled(updates.enabled());
  QObject::connect(check, &QAction::triggered, owner, [&updates] { updates.showUpdateWindow(); });
  app->addSeparator();
  QAction* quit = app->addAction(QStringLiteral("退出 Selvane"));
  quit->setMenuRole(QAction::QuitRole);
  quit->setShortcut(QKeySequence::Quit);
  // Queued, so quitting happens from the event loop after the triggering action's signal has
  // finished.
  QObject::connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

  QMenu* file = bar->addMenu(QStringLiteral("文件(&F)"));
  QAction* close = file->addAction(QStringLiteral("关闭窗口"));
  close->setShortcut(QKeySequence::Close);
  QObject::connect(close, &QAction::triggered, owner, [owner] { owner->close(); });

  QMenu* edit = bar->addMenu(QStringLiteral("编辑(&E)"));
  // slot holds string literals, so the pointer each lambda captures stays valid for the program's
  // life.
  const struct {
    const char* label;
    QKeySequence::StandardKey key;
    const char* slot;
  } edits[] = {{"撤销", QKeySequence::Undo, "undo()"},   {"重做", QKeySequence::Redo, "redo()"},
               {"剪切", QKeySequence::Cut, "cut()"},     {"复制", QKeySequence::Copy, "copy()"},
               {"粘贴", QKeySequence::Paste, "paste()"}, {"全选", QKeySequence::SelectAll, "selectAll()"}};
  for (const auto& e : edits) {
    // The separator goes before Cut, splitting undo and redo from the clipboard items.
    if (e.key == QKeySequence::Cut) edit->addSeparator();
    QAction* a = edit->addAction(QString::fromUtf8(e.label));
    // Text widgets handle these keys themselves; the menu item serves the mouse.
    a->setShortcutContext(Qt::WidgetShortcut);
    a->setShortcut(e.key);
    const char* slot = e.slot;
    QObject::connect(a, &QAction::triggered, owner, [slot] { editCommand(slot); });
  }

  QMenu* win = bar->addMenu(QStringLiteral("窗口(&W)"));
  QAction* minimise = win->addAction(QStringLiteral("最小化"));
  minimise->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
  QObject::connect(minimise, &QAction::triggered, owner, [owner] { owner->showMinimized(); });
  QAction* zoom = win->addAction(QStringLiteral("缩放"));
  QObject::connect(zoom, &QAction::triggered, owner,
                   [owner] { owner->isMaximized() ? owner->showNormal() : owner->showMaximized(); });

  // F10 opens the first menu at its first item, as elsewhere on the desktop; Alt alone and Alt with
  // a title's letter are the menu bar's own keys.
  auto* toMenus = new QAction(owner);
  toMenus->setShortcut(QKeySequence(Qt::Key_F10));
  toMenus->setShortcutContext(Qt::WindowShortcut);
  owner->addAction(toMenus);
  // Activating the title action opens the first menu; if it shows with nothing highlighted, its
  // first item is selected, and value(0) yields null for an empty menu.
  QObject::connect(toMenus, &QAction::triggered, bar, [bar, app] {
    bar->setActiveAction(app->menuAction());
    if (app->isVisible() && !app->activeAction()) app->setActiveAction(app->actions().value(0));
  });
}

updateChecker updateCheckerOf(std::shared_ptr<updateService> updates) {
  // The lambda owns a shared_ptr copy, keeping the service alive while the check runs; an error
  // passes through unchanged, and an offer is reduced to its availability and version.
  return [updates = std::move(updates)](std::chrono::milliseconds deadline) -> Result<updateFinding> {
    auto offer = updates->check(deadline);
    if (!offer) return std::unexpected(std::move(offer.error()));
    return updateFinding{offer->available, std::move(offer->version)};
  };
}

void copyToClipboard(const std::string& text) {
  // The explicit size keeps every byte of the string, embedded NULs included, when decoding it as
  // UTF-8.
  QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace selvane
