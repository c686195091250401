// The `selvane` executable: the command line, the application's identity and menu, the workspace,
// the single-instance lock, files opened from the system, and the one main window.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QFileOpenEvent>
#include <QTimer>

#include "dicomcore/dicomcore.h"
#include "identity.h"
#include "platform/panels.h"
#include "platform/shell.h"
#include "platform/single_instance.h"
#include "platform/update/update_service.h"
#include "ui/image/image_bitmap.h"
#include "ui/theme.h"
#include "ui/window/main_window.h"
#include "workspace/demo.h"
#include "workspace/update_check.h"

namespace {

// Startup options, filled once by parseCommandLine and read by main; the capture timer reads them
// by reference for the life of the event loop.
struct flags {
  // Local 8-bit bytes of the path; an empty value means no capture is scheduled.
  std::string screenshot;
  bool quitAfterCapture = false;
  bool demo = false;
  std::vector<std::string> paths;  // absolute, exact bytes
};

// One or two dashes, a value after a blank or "="; an undefined flag prints the usage and ends.
flags parseCommandLine(int argc, char** argv) {
  // Qt's parser needs text, so each argument is decoded here; the file paths are later taken from
  // the raw argv instead, so they keep their exact bytes.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  // Makes "-demo" parse the same as "--demo", matching the one-or-two-dashes rule.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Save the initial native window as a PNG for visual testing"),
                                      QStringLiteral("path"));
  const QCommandLineOption quitAfter(QStringLiteral("quit-after-capture"),
                                     QStringLiteral("Exit after saving the requested screenshot"));
  const QCommandLineOption demo(QStringLiteral("demo"),
                                QStringLiteral("Show synthetic demonstration data instead of an empty workspace"));
  parser.addOptions({screenshot, quitAfter, demo});
  parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("DICOM files to open"),
                               QStringLiteral("[files...]"));
  // Fails on an undefined option or a missing value for --screenshot; nothing is opened then.
  if (!parser.parse(arguments)) {
    // Each usage text on one line, as the flags are written.
    std::fprintf(stderr, "%s\nUsage of selvane:\n", qPrintable(parser.errorText()));
    for (const auto& option : {screenshot, quitAfter, demo}) {
      // For example "  -screenshot path" then a tab-indented description line; options without a
      // value name get nothing after the name.
      std::fprintf(stderr, "  -%s%s\n    \t%s\n", qPrintable(option.names().front()),
                   option.valueName().isEmpty() ? "" : qPrintable(QStringLiteral(" ") + option.valueName()),
                   qPrintable(option.description()));
    }
    // Status 2 before QApplication exists, so no window system is touched.
    std::exit(2);
  }
  flags f;
  // Converted back to local 8-bit so the path is handed on as bytes; an unset option yields an
  // empty string.
  const QByteArray shot = parser.value(screenshot).toLocal8Bit();
  f.screenshot.assign(shot.constData(), static_cast<std::size_t>(shot.size()));
  f.quitAfterCapture = parser.isSet(quitAfter);
  f.demo = parser.isSet(demo);
  f.paths = selvane::argumentPaths(argc, argv, parser.positionalArguments());
  return f;
}

// Open-file events, where the platform sends them.
class fileOpenFilter final : public QObject {
 public:
  explicit fileOpenFilter(std::function<void(const std::string&)> open) : open_(std::move(open)) {}
  // Installed on the application, so it sees every object's events; a FileOpen is consumed here
  // and goes no further.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FileOpen) {
      const QByteArray path = QFile::encodeName(static_cast<QFileOpenEvent*>(event)->file());
      open_(std::string(path.constData(), static_cast<std::size_t>(path.size())));
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(const std::string&)> open_;
};

// Grabs the window, encodes it as PNG in memory and writes it out; any failure is only logged, and
// the application still quits if asked.
void capture(QWidget& window, const std::string& path, bool quitAfter) {
  const QPixmap shot = window.grab();
  QByteArray png;
  QBuffer buffer(&png);
  std::optional<std::string> failed;
  if (shot.isNull() || !buffer.open(QIODevice::WriteOnly) || !shot.save(&buffer, "PNG")) {
    failed = "the window could not be encoded as PNG";
  } else {
    failed = selvane::writePrivateFile(path, png);
  }
  if (failed) selvane::logLine("Window capture failed: " + *failed);
  // Queued so the quit runs after the timer callback that called this has returned.
  if (quitAfter) QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace

int main(int argc, char** argv) {
  // Parsed before QApplication is built, so a bad flag ends the process with no GUI set up.
  const flags options = parseCommandLine(argc, argv);

  selvane::silenceQtMessages();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(selvane::identity::applicationName));
  QApplication::setApplicationVersion(QString::fromLatin1(selvane::identity::version));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(selvane::identity::bundleIdentifier));
  // Qt's own texts in the panels (labels, buttons, columns) in the user's language, beside ours.
  const std::unique_ptr<QTranslator> toolkitTexts = selvane::toolkitTranslator(QLocale::system());
  // The translator object is never destroyed, since main ends with _Exit, so the installed pointer
  // stays valid.
  if (toolkitTexts) QCoreApplication::installTranslator(toolkitTexts.get());

  // Without the update service the program stops with status 1 before any window exists.
  auto registered = selvane::registerUpdateService({selvane::identity::updateFeed, selvane::identity::updateKey});
  if (!registered) {
    selvane::logLine(registered.error().message);
    return 1;
  }
  // Shared because the update prompt and the update checker both keep it.
  std::shared_ptr<selvane::updateService> updates = std::move(*registered);

  if (auto fatal = selvane::ui::loadTheme()) {
    selvane::logLine(fatal->toStdString());
    return 1;
  }
  selvane::ui::applyWorkspaceTheme(app);

  // The workspace lives for the whole process; the lambdas below hold references to it.
  std::unique_ptr<selvane::Workspace> owned = selvane::NewWorkspace();
  selvane::Workspace& w = *owned;
  w.restoreOutputDirectory();
  w.copyText = selvane::copyToClipboard;
  w.askForUpdate = [updates] { updates->showUpdateWindow(); };
  w.openOutputPath = [](const std::string& folder) -> std::optional<selvane::Error> {
    if (auto failed = selvane::openInFileManager(folder)) return selvane::Error{*failed};
    return std::nullopt;
  };
  if (options.demo) selvane::LoadDemo(w);

  // Without a run folder only this user can enter, a lock or socket there could be another's.
  selvane::singleInstance* instance = nullptr;
  // Without a run folder instance stays null, so no handover signal is connected and every start
  // runs its own window.
  if (const auto folder = selvane::singleInstance::runtimeFolder()) {
    instance = new selvane::singleInstance(*folder, QString::fromLatin1(selvane::identity::bundleIdentifier), &app);
    // Another process holds the lock: the paths go to it and this one ends at once, flushing
    // stderr first because _Exit does not.
    if (!instance->acquire()) {
      instance->handOver(options.paths);
      std::fflush(stderr);
      std::_Exit(0);
    }
  } else {
    selvane::logLine(folder.error() + "; starting without the single-instance lock");
  }

  // Null until the startup timer builds the window, so files opened before that only reach the
  // workspace.
  selvane::ui::MainWindow* window = nullptr;
  // References into main's frame are valid because main never returns while the event loop runs.
  auto open = [&w, &window](const std::string& path) {
    w.openAssociatedFile(path);
    if (window) window->requestSync();
  };
  app.installEventFilter(new fileOpenFilter(open));
  if (instance) {
    QObject::connect(instance, &selvane::singleInstance::handedOver, &app,
                     [&w, open](const std::vector<std::string>& paths) {
                       bool any = false;
                       for (const auto& p : paths) {
                         // Only paths with one of the document extensions are opened; the rest are
                         // skipped silently.
                         if (!selvane::hasDocumentExtension(p, selvane::identity::documentExtensions)) continue;
                         any = true;
                         open(p);
                       }
                       // A start without a document only brings the window forward.
                       if (!any && w.win) w.win->showAndFocus();
                     });
  }
  for (const auto& p : options.paths) {
    if (selvane::hasDocumentExtension(p, selvane::identity::documentExtensions)) open(p);
  }

  // A zero timeout runs once exec has started, so the window is built inside the event loop.
  QTimer::singleShot(0, &app, [&] {
    QPixmap dock;
    if (dock.loadFromData(selvane::ui::appIconPNG(), "PNG")) {
      QApplication::setWindowIcon(QIcon(dock));
    } else {
      selvane::logLine("Application icon could not be updated: the embedded PNG could not be decoded");
    }
    window = new selvane::ui::MainWindow(w);
    selvane::installApplicationMenu(*window, *updates);
    window->show();

    // The services post onto the window's thread, parent panels to it and sync after each posted
    // step.
    w.SetWindow(std::make_shared<selvane::mainWindowServices>(
        window, [&window]() -> QWidget* { return window; }, [&window] { window->requestSync(); },
        selvane::ui::toolkitBitmap));
    // Set only after SetWindow, then drained, so files opened earlier are handled now that the
    // window exists.
    w.associatedReady = true;
    w.drainAssociatedFiles();
    window->sync();

    // Runs once now and again on each change signal from the update service.
    const auto checkUpdates = [&w, check = selvane::updateCheckerOf(updates)] { selvane::checkForUpdate(w, check); };
    QObject::connect(updates.get(), &selvane::updateService::changed, window, checkUpdates);
    checkUpdates();

    if (!options.screenshot.empty()) {
      // The 900 ms wait gives the shown window time to lay out and paint before it is grabbed.
      QTimer::singleShot(900, window,
                         [window, &options] { capture(*window, options.screenshot, options.quitAfterCapture); });
    }
  });

  const int status = app.exec();
  // A nonzero loop status is logged and turned into exit status 1.
  if (status != 0) selvane::logLine("event loop failed with status " + std::to_string(status));
  std::fflush(stdout);
  std::fflush(stderr);
  // Background tasks may still run (a panel, a scan): end without tearing down what they use.
  std::_Exit(status == 0 ? 0 : 1);
}
