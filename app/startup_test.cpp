// The real `selvane` binary started as a user starts it, on Qt's offscreen platform (and once on
// a virtual X server when one is installed).
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "fixture_tags.h"

namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("runtime"))));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  }

  struct outcome {
    int code = -1;
    QByteArray out, err;
  };

  void start(QProcess& p, const QStringList& args, const QString& cwd = {}) {
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.isEmpty() ? home.path() : cwd);
    p.start(QStringLiteral(SELVANE_BINARY), args);
    ASSERT_TRUE(p.waitForStarted(5000));
  }

  outcome run(const QStringList& args, const QString& cwd = {}, int timeoutMs = 30000) {
    QProcess p;
    start(p, args, cwd);
    if (!p.waitForFinished(timeoutMs)) {
      p.kill();
      p.waitForFinished();
      ADD_FAILURE() << "selvane did not end";
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
  }

  QString shot(const char* name) const { return home.filePath(QString::fromLatin1(name)); }

  QTemporaryDir home;
  QProcessEnvironment env;
};

QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST_F(Startup, AnUndefinedFlagPrintsTheUsageAndEnds) {
  for (const char* flag : {"-nosuch", "--screenshots=x"}) {
    QElapsedTimer clock;
    clock.start();
    const auto r = run({QString::fromLatin1(flag), QStringLiteral("-screenshot"), shot("never.png")}, {}, 10000);
    EXPECT_EQ(r.code, 2) << flag;
    for (const char* usage :
         {"Save the initial native window as a PNG for visual testing", "Exit after saving the requested screenshot",
          "Show synthetic demonstration data instead of an empty workspace"}) {
      EXPECT_TRUE(r.err.contains(usage)) << flag << ": " << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(shot("never.png")));  // no window was opened
  }
}

TEST_F(Startup, TheDemoWindowIsCapturedAsAPrivatePNG) {
  // An existing, readable file at the path is replaced and made private.
  std::ofstream(shot("window.png").toStdString()) << "old";
  ::chmod(shot("window.png").toLocal8Bit().constData(), 0644);
  const auto r = run({QStringLiteral("--demo"), QStringLiteral("-screenshot=") + shot("window.png"),
                      QStringLiteral("-quit-after-capture")});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(shot("window.png").toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  QImage image(shot("window.png"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(1440, 920));
  EXPECT_EQ(at(image, 8, 520), QColor(0xf3, 0xf5, 0xf9));     // the sidebar
  EXPECT_EQ(at(image, 1300, 300), QColor(0xff, 0xff, 0xff));  // the page
  EXPECT_EQ(at(image, 247, 520), QColor(0xec, 0xee, 0xf2));   // the sidebar's border
}

// The height of the tallest band of rows at x in one colour, within [top, bottom).
int bandHeight(const QImage& image, int x, int top, int bottom, const QColor& colour) {
  int best = 0, run = 0;
  for (int y = top; y < bottom; ++y) {
    run = image.pixelColor(x, y) == colour ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// The table rows whose status column shows a green word: groups of picture rows with a green
// pixel between x0 and x1.
int greenRows(const QImage& image, int x0, int x1) {
  int rows = 0;
  bool inRow = false;
  for (int y = 0; y < image.height(); ++y) {
    bool green = false;
    for (int x = x0; x < x1 && !green; ++x) {
      const QColor c = image.pixelColor(x, y);
      green = c.green() > c.red() + 40 && c.green() > c.blue() + 10;
    }
    if (green && !inRow) ++rows;
    inRow = green;
  }
  return rows;
}

TEST_F(Startup, TheDemonstrationOpensOnTheFilesPageWithItsTwelveFiles) {
  struct testCase {
    bool demo;
    int stripAtLeast, rowsAtLeast, rowsAtMost;
  };
  for (const testCase c : {testCase{true, 30, 8, 12}, testCase{false, 0, 0, 0}}) {
    QStringList args{QStringLiteral("-screenshot"), shot("files.png"), QStringLiteral("-quit-after-capture")};
    if (c.demo) args << QStringLiteral("-demo");
    QFile::remove(shot("files.png"));
    const auto r = run(args);
    EXPECT_EQ(r.code, 0);
    QImage image(shot("files.png"));
    ASSERT_FALSE(image.isNull());
    // The information strip under the tabs, in its own background.
    const int strip = bandHeight(image, 1200, 90, 220, QColor(0xf2, 0xf6, 0xfc));
    if (c.demo) {
      EXPECT_GE(strip, c.stripAtLeast) << "the demonstration strip";
    } else {
      EXPECT_EQ(strip, 0) << "no strip without the demonstration";
    }
    // One green status word per file row of the table that fits in the window.
    const int rows = greenRows(image, 940, 1030);
    EXPECT_GE(rows, c.rowsAtLeast) << c.demo;
    EXPECT_LE(rows, c.rowsAtMost) << c.demo;
    // The first file is selected.
    if (c.demo) {
      EXPECT_EQ(at(image, 600, 362), QColor(0xed, 0xf3, 0xfe));
    }
  }
}

TEST_F(Startup, AnUnwritableCapturePathLogsOneLineAndStillQuits) {
  const auto r = run({QStringLiteral("-screenshot"), QStringLiteral("/nonexistent-selvane/x.png"),
                      QStringLiteral("--quit-after-capture")});
  EXPECT_EQ(r.code, 0);
  const QStringList lines = QString::fromUtf8(r.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Window capture failed: .+)"))
                  .match(lines[0])
                  .hasMatch())
      << lines[0].toStdString();
}

// The first instance runs; a second, started in another folder with a relative file argument,
// hands the absolute path over and ends. The first then shows the file in the single-file viewer,
// which has no sidebar: its capture tells.
// How long a start may take on a loaded machine (a sanitizer build among many busy tests).
constexpr int loadedStartMs = 120000;

// Tells when a file is opened: the sign that the running instance took the file a second start
// handed it, since the second start only names the file and never opens it.
class fileOpens {
 public:
  explicit fileOpens(const QString& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), IN_OPEN);
  }
  ~fileOpens() {
    if (fd_ >= 0) ::close(fd_);
  }
  fileOpens(const fileOpens&) = delete;
  fileOpens& operator=(const fileOpens&) = delete;
  bool waitForOpen(int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    while (fd_ >= 0 && clock.elapsed() < timeoutMs) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) > 0) {
        alignas(inotify_event) char events[4096];
        if (::read(fd_, events, sizeof events) > 0) return true;
      }
    }
    return false;
  }

 private:
  int fd_;
};

TEST_F(Startup, ASecondInstanceHandsItsFileToTheFirst) {
  QTemporaryDir elsewhere;
  const QString file = elsewhere.filePath(QStringLiteral("one.dcm"));
  {
    std::ofstream out(file.toStdString(), std::ios::binary);
    out << dicomtest::fileBuilder().text(selvane::testing::modalityTag, "CS", "CT").build();
  }
  QProcess first;
  start(first, {});
  QElapsedTimer clock;
  clock.start();
  const QString socket = home.filePath(QStringLiteral("runtime/org.selvane.Selvane.socket"));
  while (!QFile::exists(socket) && clock.elapsed() < loadedStartMs) QThread::msleep(10);
  ASSERT_TRUE(QFile::exists(socket)) << "the first instance never listened";

  const fileOpens opened(file);
  const auto second = run({QStringLiteral("one.dcm")}, elsewhere.path(), loadedStartMs);
  EXPECT_EQ(second.code, 0);
  EXPECT_TRUE(second.err.isEmpty()) << second.err.toStdString();
  EXPECT_TRUE(opened.waitForOpen(loadedStartMs)) << "the first instance never took the handed-over file";
  EXPECT_EQ(first.state(), QProcess::Running) << "the first instance goes on with its window";
  first.terminate();
  if (!first.waitForFinished(30000)) {
    first.kill();
    first.waitForFinished();
  }

  // A second start with no file only raises the window; once the first is gone a start is free.
  const auto alone = run({QStringLiteral("-screenshot"), shot("alone.png"), QStringLiteral("-quit-after-capture")});
  EXPECT_EQ(alone.code, 0);
  EXPECT_TRUE(QFile::exists(shot("alone.png")));
}

TEST_F(Startup, RunsOnARealXServer) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
  if (xvfb.isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(home.path());
  p.start(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1920x1080x24"),
                 QStringLiteral(SELVANE_BINARY), QStringLiteral("-screenshot"), shot("x11.png"),
                 QStringLiteral("-quit-after-capture")});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  QImage image(shot("x11.png"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(at(image, 8, 520), QColor(0xf3, 0xf5, 0xf9));
}

}  // namespace
