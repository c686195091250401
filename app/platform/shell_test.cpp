/*
 * Tests the shell helpers against real files, processes and widgets: the private capture file,
 * extension and argument parsing, the single-instance lock and its hand-over of paths, the adapter
 * from update service to workspace checker, and the application menu as seen on the bar, by the
 * accessibility layer and through the keyboard. fakeUpdates counts checks and update windows and
 * returns whatever answer a test sets. The workspace test drives background tasks and UI-thread
 * posts by hand, in that order, so its outcome is deterministic.
 */
#include "platform/shell.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <QAccessible>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/single_instance.h"
#include "platform/update/update_service.h"
#include "test_window.h"
#include "workspace/workspace.h"

namespace selvane {
namespace {

// Reads the whole file in binary mode; a missing file yields an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PrivateFile, ReplacesAnExistingFileWithPermission0600) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("shot.png")).toStdString();
  // The old file is longer and group- and world-readable, so a leftover tail or an unchanged mode
  // would both show.
  std::ofstream(path) << "old contents that are longer";
  ::chmod(path.c_str(), 0644);
  EXPECT_FALSE(writePrivateFile(path, QByteArray("new")).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(slurp(path), "new");
  // Hidden is included because the temporary name starts with a dot; exactly one entry means it
  // was renamed or removed.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary left
}

TEST(PrivateFile, AnUnwritablePlaceAnswersWhy) {
  // mkstemp fails in a folder that does not exist, and the message must name the requested path
  // rather than the temporary one.
  const auto failed = writePrivateFile("/nonexistent-selvane-dir/shot.png", QByteArray("x"));
  ASSERT_TRUE(failed.has_value());
  EXPECT_NE(failed->find("/nonexistent-selvane-dir/shot.png"), std::string::npos);
  EXPECT_TRUE(writePrivateFile("", QByteArray("x")).has_value());
}

TEST(CommandLine, DocumentExtensionsAndAbsoluteArguments) {
  const struct {
    const char* path;
    bool document;
  } cases[] = {{"a.dcm", true}, {"/x/B.DICOM", true},   {"c.Ima", true}, {"d.dcm.txt", false},
               {"dcm", false},  {"/x.dcm/file", false}, {"e.", false},   {"f.im", false}};
  // Only the final extension counts ("d.dcm.txt"), folders are ignored ("/x.dcm/file"), an empty
  // extension fails ("e."), and "im" is no prefix match for "ima".
  for (const auto& c : cases) EXPECT_EQ(hasDocumentExtension(c.path, "dcm,dicom,ima"), c.document) << c.path;

  char prog[] = "selvane", rel[] = "sub/a.dcm", abs[] = "/abs/b.dcm", flag[] = "-demo";
  char* argv[] = {prog, flag, rel, abs};
  char* here = ::getcwd(nullptr, 0);
  const std::string cwd = here;
  std::free(here);
  // "-demo" is absent from positional and skipped; the relative argument gains the working folder
  // while the absolute one is kept as given.
  const auto paths = argumentPaths(4, argv, {QStringLiteral("sub/a.dcm"), QStringLiteral("/abs/b.dcm")});
  EXPECT_EQ(paths, (std::vector<std::string>{cwd + "/sub/a.dcm", "/abs/b.dcm"}));
}

TEST(SingleInstance, ASecondStartHandsItsPathsToTheFirst) {
  QTemporaryDir dir;
  singleInstance first(dir.path(), QStringLiteral("app"));
  ASSERT_TRUE(first.acquire());
  std::vector<std::vector<std::string>> got;
  QObject::connect(&first, &singleInstance::handedOver,
                   [&got](const std::vector<std::string>& p) { got.push_back(p); });

  singleInstance second(dir.path(), QStringLiteral("app"));
  // The first instance holds the lock, so the second cannot take it.
  EXPECT_FALSE(second.acquire());
  // The sender blocks, so the receiver runs on its own thread here.
  std::vector<std::string> sent{"/data/caf\xe9.dcm", "/data/b.dcm"};
  bool delivered = false;
  // handOver blocks until delivery, so it runs on a thread while qWaitFor spins the main event
  // loop that emits handedOver; the high byte in the first path checks that paths travel as raw
  // bytes.
  std::thread sender([&] { delivered = singleInstance(dir.path(), QStringLiteral("app")).handOver(sent); });
  EXPECT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 5000));
  sender.join();
  EXPECT_TRUE(delivered);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], sent);
}

TEST(SingleInstance, ALockLeftByACrashedInstanceIsTakenOver) {
  QTemporaryDir dir;
  // A lock whose process is gone, and its socket file.
  const pid_t gone = ::fork();
  // The child exits at once and is reaped, so its pid names no live process when the lock is
  // written.
  if (gone == 0) ::_exit(0);
  int status = 0;
  ::waitpid(gone, &status, 0);
  // The lock records the dead pid with this process's application name and host name, one per
  // line.
  std::ofstream(dir.filePath(QStringLiteral("app.lock")).toStdString())
      << gone << "\n"
      << QCoreApplication::applicationName().toStdString() << "\n"
      << QSysInfo::machineHostName().toStdString() << "\n";
  std::ofstream(dir.filePath(QStringLiteral("app.socket")).toStdString()) << "";
  singleInstance next(dir.path(), QStringLiteral("app"));
  EXPECT_TRUE(next.acquire());
  // Under another name nothing listens, so handOver gives up within its limit of 200 and reports
  // failure.
  EXPECT_FALSE(singleInstance(dir.path(), QStringLiteral("nobody")).handOver({}, 200));
}

TEST(HandOverMessage, KeepsPathsApartAndDropsEmptyOnes) {
  EXPECT_TRUE(decodeHandOver(encodeHandOver({})).empty());
  // An empty path is dropped while a path containing a space survives intact.
  EXPECT_EQ(decodeHandOver(encodeHandOver({"/a b", "", "/c"})), (std::vector<std::string>{"/a b", "/c"}));
}

// Counts checks and window requests and records the deadline it was given; answer decides what
// check returns.
class fakeUpdates final : public updateService {
 public:
  bool enabled() const override { return true; }
  Result<updateOffer> check(std::chrono::milliseconds deadline) override {
    ++checks;
    lastDeadline = deadline;
    return answer;
  }
  void showUpdateWindow() override { ++windows; }
  Result<updateOffer> answer = updateOffer{true, "0.4.0"};
  int checks = 0;
  int windows = 0;
  std::chrono::milliseconds lastDeadline{};
};

TEST(UpdateCheckRuns, TheWorkspaceAsksTheServiceWithinTheDeadline) {
  auto tasks = std::make_shared<manualTaskRunner>();
  auto win = std::make_shared<testing::testWindow>();
  auto w = NewWorkspace({}, tasks);
  w->SetWindow(win);
  auto updates = std::make_shared<fakeUpdates>();
  checkForUpdate(*w, updateCheckerOf(updates));
  // Background tasks run first, then the UI-thread posts they queued, which is the order in which
  // the result reaches the workspace.
  tasks->runAll();
  win->posted.runAll();
  EXPECT_EQ(updates->checks, 1);
  // The checker forwards the deadline it is called with untouched.
  EXPECT_EQ(updates->lastDeadline, updateCheckDeadline);
  EXPECT_TRUE(w->updateAvailable);
  EXPECT_EQ(w->updateVersion, "0.4.0");

  // An error from the service must come back through the adapter with its message unchanged.
  updates->answer = std::unexpected(Error{"timeout"});
  const auto failed = updateCheckerOf(updates)(updateCheckDeadline);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "timeout");

  // Registering with an empty argument still succeeds but gives a service reported as disabled.
  auto off = registerUpdateService({});
  ASSERT_TRUE(off.has_value());
  EXPECT_FALSE((*off)->enabled());
}

// The menu reads in the window's Chinese, on the bar and to a screen reader, with the roles and keys
// of the menu it stands for; each title has its letter for Alt, which a screen reader is told.
TEST(ApplicationMenu, ReadsInChineseWithItsRolesAndKeys) {
  QMainWindow window;
  fakeUpdates updates;
  installApplicationMenu(window, updates);
  // heard is the title's accessible name without the ampersand; letter is the Alt key the
  // accessibility layer reports for it.
  const struct {
    const char* title;
    const char* heard;
    const char* letter;
    std::vector<const char*> items;  // "" a separator
  } menus[] = {
      {"&Selvane", "Selvane", "Alt+S", {"关于 Selvane", "检查更新…", "", "退出 Selvane"}},
      {"文件(&F)", "文件(F)", "Alt+F", {"关闭窗口"}},
      {"编辑(&E)", "编辑(E)", "Alt+E", {"撤销", "重做", "", "剪切", "复制", "粘贴", "全选"}},
      {"窗口(&W)", "窗口(W)", "Alt+W", {"最小化", "缩放"}},
  };
  QMenuBar* bar = window.menuBar();
  QAccessibleInterface* barRead = QAccessible::queryAccessibleInterface(bar);
  ASSERT_NE(barRead, nullptr);
  ASSERT_EQ(bar->actions().size(), static_cast<qsizetype>(std::size(menus)));
  // The bar must expose one accessible child per menu, matching its actions.
  ASSERT_EQ(barRead->childCount(), static_cast<int>(std::size(menus)));
  std::map<QString, QAction*> byText;
  for (std::size_t i = 0; i < std::size(menus); ++i) {
    const QString title = QString::fromUtf8(menus[i].title);
    SCOPED_TRACE(title.toStdString());
    EXPECT_EQ(bar->actions()[static_cast<qsizetype>(i)]->text(), title);
    // mnemonic reads the letter after the ampersand, so "文件(&F)" must give Alt+F.
    EXPECT_EQ(QKeySequence::mnemonic(title), QKeySequence(QString::fromLatin1(menus[i].letter)));
    EXPECT_EQ(barRead->child(static_cast<int>(i))->text(QAccessible::Name), QString::fromUtf8(menus[i].heard));
    EXPECT_EQ(barRead->child(static_cast<int>(i))->text(QAccessible::Accelerator),
              QString::fromLatin1(menus[i].letter));
    QMenu* menu = bar->actions()[static_cast<qsizetype>(i)]->menu();
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* menuRead = QAccessible::queryAccessibleInterface(menu);
    ASSERT_EQ(menu->actions().size(), static_cast<qsizetype>(menus[i].items.size()));
    ASSERT_EQ(menuRead->childCount(), static_cast<int>(menus[i].items.size()));
    for (std::size_t j = 0; j < menus[i].items.size(); ++j) {
      QAction* item = menu->actions()[static_cast<qsizetype>(j)];
      const QString expected = QString::fromUtf8(menus[i].items[j]);
      EXPECT_EQ(item->isSeparator(), expected.isEmpty());
      EXPECT_EQ(item->text(), expected);
      EXPECT_EQ(menuRead->child(static_cast<int>(j))->text(QAccessible::Name), expected);
      // Separators are left out of byText, since they all share the empty text.
      if (!expected.isEmpty()) byText[expected] = item;
    }
  }

  EXPECT_EQ(byText.at(QStringLiteral("关于 Selvane"))->menuRole(), QAction::AboutRole);
  EXPECT_EQ(byText.at(QStringLiteral("退出 Selvane"))->menuRole(), QAction::QuitRole);
  const struct {
    const char* item;
    QKeySequence key;
  } keys[] = {
      {"退出 Selvane", QKeySequence::Quit}, {"关闭窗口", QKeySequence::Close}, {"撤销", QKeySequence::Undo},
      {"重做", QKeySequence::Redo},         {"剪切", QKeySequence::Cut},       {"复制", QKeySequence::Copy},
      {"粘贴", QKeySequence::Paste},        {"全选", QKeySequence::SelectAll}, {"最小化", QKeySequence("Ctrl+M")},
  };
  // Each item's shortcut is compared with the standard key it should carry; the Edit keys are set
  // even though they fire only on their own widget.
  for (const auto& k : keys) EXPECT_EQ(byText.at(QString::fromUtf8(k.item))->shortcut(), k.key) << k.item;
  // fakeUpdates reports enabled, so the item is active and triggering it must count exactly one
  // window.
  byText.at(QStringLiteral("检查更新…"))->trigger();
  EXPECT_EQ(updates.windows, 1) << "the check opens the service's own window";
}

// From the keyboard: F10 opens the first menu at its first item, wherever the keyboard is in the
// window (Alt and its letters, the menu bar's own, are checked on a real X server).
TEST(ApplicationMenu, F10OpensTheFirstMenuAtItsFirstItem) {
  QMainWindow window;
  fakeUpdates updates;
  installApplicationMenu(window, updates);
  // A focused line edit checks that F10 works from a child widget, which the window-wide shortcut
  // context allows.
  auto* field = new QLineEdit(&window);
  window.setCentralWidget(field);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto menus = window.menuBar()->actions();
  const struct {
    QKeyCombination key;
    int menu;
  } cases[] = {{Qt::Key_F10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    // The offscreen platform gives the window the keyboard back after a popup only when asked.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTest::keyClick(field, c.key.key(), c.key.keyboardModifiers());
    QMenu* menu = menus[c.menu]->menu();
    // The popup opens asynchronously, so the test polls for up to 2000 ms.
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    EXPECT_EQ(window.menuBar()->activeAction(), menus[c.menu]);
    EXPECT_EQ(menu->activeAction(), menu->actions().value(0));
    menu->close();
    // A short wait lets the closed popup release the keyboard before the next case.
    QTest::qWait(50);
  }
}

}  // namespace
}  // namespace selvane
