/*
 * Tests of MainWindow against a real Workspace: each test sets workspace fields and calls sync(),
 * then checks widgets found by their object names, or clicks and types on widgets and checks the
 * workspace fields they change. The fixture builds a fresh workspace whose inspectSources only
 * records the paths it gets, so drops and queued files can be checked without a scan. Work queued
 * on the task runner and on the test window's posted queue runs only when a test calls their
 * runAll(), followed by a sync to show the outcome. The keyboard tests activate the window first,
 * and the accessibility tests read QAccessible interfaces and skip where no bridge reports events.
 */
#include "ui/window/main_window.h"

#include <fstream>
#include <functional>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QLatin1Char>
#include <QLatin1String>
#include <QLayout>
#include <QList>
#include <QMimeData>
#include <QPoint>
#include <QPointF>
#include <QPushButton>
#include <QSignalSpy>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "dicom_builder.h"
#include "dicomcore/dicomcore.h"
#include "fake_inspectors.h"
#include "find_child.h"
#include "fixture_tags.h"
#include "page_geometry.h"
#include "test_window.h"
#include "transitions.h"
#include "ui/accessibility/tab_stops.h"
#include "ui/single_file/single_viewer_page.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/page_tab_list.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/window/bottom_bar.h"
#include "ui/window/dialog_overlay.h"
#include "ui/window/page_area.h"
#include "ui/window/sidebar.h"
#include "ui/window/top_bar.h"
#include "ui/window/update_button.h"
#include "ui/window/welcome_page.h"
#include "workspace/engine_types.h"
#include "workspace/jobs.h"
#include "workspace/records.h"
#include "workspace/rule_editing.h"
#include "workspace/source_path.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;
using selvane::testing::modalityTag;
using selvane::testing::patientNameTag;

// The window's parts, found by their names.
template <class T>
T* part(const QWidget& window, const char* name) {
  // Every lookup goes by object name, so renaming a widget in the window breaks these tests rather
  // than the window.
  return child<T>(&window, name);
}
// The navigation buttons are named "nav0" to "nav3" by page number; as the tests use them, 1
// selects the rules page and 2 the preview page.
QPushButton* nav(const QWidget& window, int page) {
  return part<QPushButton>(window, ("nav" + std::to_string(page)).c_str());
}
// The count label is looked up as a child of its navigation button, not of the window.
QLabel* navCount(const QWidget& window, int page) { return child<QLabel>(nav(window, page), "navCount"); }
QPushButton* tab(const QWidget& window, int page) {
  // The tab buttons follow the same naming, "tab0" to "tab3", with the same page numbers as the
  // navigation.
  return part<QPushButton>(window, ("tab" + std::to_string(page)).c_str());
}
// The one page the page area shows.
QWidget* shownPage(const QWidget& window) {
  // Only direct ScreenWidget children of the page area are pages; more than one visible fails the
  // test, and none visible returns null.
  QWidget* shown = nullptr;
  for (ScreenWidget* page :
       part<PageArea>(window, "pageArea")->findChildren<ScreenWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!page->isVisible()) continue;
    EXPECT_EQ(shown, nullptr) << "two pages shown";
    shown = page;
  }
  return shown;
}

// The first `valid` files are valid and the rest not: scanOf(5, 3) gives files 0.dcm to 4.dcm,
// with 0, 1 and 2 valid.
workspaceScan scanOf(std::int64_t total, std::int64_t valid) {
  workspaceScan s;
  s.ScanID = "scan-1";
  s.Sources = {"/data/study"};
  s.Total = total;
  s.Valid = valid;
  for (std::int64_t i = 0; i < total; ++i) {
    workspaceFile f;
    f.Path = "/data/study/" + std::to_string(i) + ".dcm";
    f.Valid = i < valid;
    s.Files.push_back(f);
  }
  return s;
}

// Every rule built here has the ID "r", so a test that needs two rules must not tell them apart by
// ID.
Rule ruleOf(bool enabled) {
  Rule r;
  r.ID = "r";
  r.Enabled = enabled;
  return r;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine calls are empty, so nothing here may reach a scan; inspectSources below stands in
    // for the whole import path.
    w = NewWorkspace({}, tasks);
    // The window is set on the workspace before MainWindow is built from it.
    w->SetWindow(win);
    // Every batch of paths handed to inspectSources is kept in order, one entry per import, so a
    // test can check both the number of imports and their paths.
    w->inspectSources = [this](std::vector<std::string> paths, auto) { inspected.push_back(std::move(paths)); };
    window = std::make_unique<MainWindow>(*w);
    // The window is shown before the first sync, since most checks use isVisible, which is false
    // for widgets of a hidden window.
    window->show();
    window->sync();
  }

  // Sends a drag of these URLs over the drop row, then drops it when the drag was taken.
  bool dragAndDrop(const QList<QUrl>& urls) {
    // The events below keep a pointer to this mime data, so it must outlive both sends.
    QMimeData mime;
    mime.setUrls(urls);
    QWidget* row = part<QWidget>(*window, "dropRow");
    const QPoint at = row->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    // The highlight is read between the enter and the drop, because the drop hides it again.
    highlighted = part<QWidget>(*window, "dropHighlight")->isVisible();
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &drop);
    // The drop is sent even when the drag was refused, so the refusal tests also prove that a drop
    // on its own starts no import.
    return enter.isAccepted();
  }

  void sync() { window->sync(); }
  // A widget of the batch bar at the window's foot.
  template <class T>
  T* bar(const char* name) const {
    // Bottom-bar widgets are looked up inside the BottomBar named "batchBar", not across the whole
    // window.
    return child<T>(part<BottomBar>(*window, "batchBar"), name);
  }

  // These members are not replaced when a loop calls SetUp again: tasks, win, `inspected` and
  // `highlighted` carry over between rounds, so `inspected` holds the imports of all earlier
  // rounds.
  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<selvane::testing::testWindow> win = std::make_shared<selvane::testing::testWindow>();
  std::unique_ptr<Workspace> w;
  std::unique_ptr<MainWindow> window;
  std::vector<std::vector<std::string>> inspected;
  bool highlighted = false;
};

// The window reaches the demonstration and the update check through the workspace it shows, not
// through callbacks of its own.
TEST_F(MainWindowTest, TheDemoButtonAndTheUpdateButtonActThroughTheWorkspace) {
  int asked = 0;
  // This first click lands while updateAvailable is still false and no callback is set; only the
  // click after the sync may count.
  QTest::mouseClick(part<UpdateButton>(*window, "updateButton"), Qt::LeftButton);
  // The callback is assigned after the window was built, so the click reaches it through the
  // workspace at click time.
  w->askForUpdate = [&asked] { ++asked; };
  w->updateAvailable = true;
  w->updateVersion = "0.4.0";
  sync();
  ASSERT_TRUE(part<UpdateButton>(*window, "updateButton")->isVisible());
  QTest::mouseClick(part<UpdateButton>(*window, "updateButton"), Qt::LeftButton);
  EXPECT_EQ(asked, 1);

  auto* welcome = part<WelcomePage>(*window, "welcomePage");
  ASSERT_NE(welcome, nullptr);
  ASSERT_FALSE(w->demo);
  QTest::mouseClick(child<ActionButton>(welcome, "demoButton"), Qt::LeftButton);
  EXPECT_TRUE(w->demo);
  ASSERT_TRUE(w->scan);
  // The demonstration fills the workspace with a scan of 12 files of its own.
  EXPECT_EQ(w->scan->Files.size(), 12u);
}

// The welcome page's two buttons keep their lower border and rounded corners at the smallest and a
// large window.
TEST_F(MainWindowTest, TheWelcomePagesButtonsAreWholeAtBothSizes) {
  // Two window sizes, the first being the smallest the header comment refers to.
  for (const QSize size : {QSize(1100, 760), QSize(1440, 920)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    sync();
    // Waits up to 10 seconds for the page transition to end, so the check and the picture do not
    // catch it mid-way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(*window); }, 10000));
    auto* welcome = part<WelcomePage>(*window, "welcomePage");
    ASSERT_TRUE(welcome->isVisible());
    // expectWholeButtons returns how many buttons it checked; the welcome page has 2.
    EXPECT_EQ(selvane::testing::expectWholeButtons(welcome), 2);
    // SELVANE_ARTIFACTS is a path given at build time; the pictures are kept for a person to look
    // at.
    QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
    EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/welcome-page-%1.png").arg(size.width())));
  }
}

TEST_F(MainWindowTest, DropsAreRefusedWhileImportsAreNotAllowed) {
  // Each row sets one workspace state in which the window must refuse a drop: busy, or one of the
  // dialogs open, or the single-file editor in edit mode.
  const struct {
    const char* why;
    std::function<void(Workspace&)> set;
  } blocked[] = {
      {"busy", [](Workspace& s) { s.busy = "正在预览"; }},
      {"rule dialog", [](Workspace& s) { s.ruleOpen = true; }},
      {"release notes", [](Workspace& s) { s.releaseNotesOpen = true; }},
      {"full value", [](Workspace& s) { s.fullTag.open = true; }},
      {"large image", [](Workspace& s) { s.singleImageOpen = true; }},
      {"single-file edit", [](Workspace& s) { s.singleEdit.mode = singleEditMode::edit; }},
  };
  for (const auto& c : blocked) {
    // A fresh workspace and window for each row, so only that row's state is set.
    SetUp();
    c.set(*w);
    sync();
    // All three checks per row: the drag is refused, the highlight never shows, and no paths reach
    // inspectSources.
    EXPECT_FALSE(dragAndDrop({QUrl::fromLocalFile(QStringLiteral("/data/a"))})) << c.why;
    EXPECT_FALSE(highlighted) << c.why;
    EXPECT_TRUE(inspected.empty()) << c.why;
  }
}

TEST_F(MainWindowTest, ADropPassesEveryItemInOrderInOneImport) {
  EXPECT_EQ(part<QWidget>(*window, "dropRow")->accessibleName(), QStringLiteral("DICOM 拖入区域"));
  // The paths come out in the order dropped, b before a, not sorted, and the space in the third
  // name is kept as it is.
  EXPECT_TRUE(
      dragAndDrop({QUrl::fromLocalFile(QStringLiteral("/data/b")), QUrl::fromLocalFile(QStringLiteral("/data/a")),
                   QUrl::fromLocalFile(QStringLiteral("/data/c 1.dcm"))}));
  EXPECT_TRUE(highlighted);
  // After the drop the highlight is gone, although it showed during the drag.
  EXPECT_FALSE(part<QWidget>(*window, "dropHighlight")->isVisible());
  ASSERT_EQ(inspected.size(), 1u);
  EXPECT_EQ(inspected[0], (std::vector<std::string>{"/data/b", "/data/a", "/data/c 1.dcm"}));
}

// A local file URL gives its path as raw bytes: %E9 becomes the single byte 0xE9, not a UTF-8
// pair. A file URL with a host and a web URL are not local, so each is passed on as its full text
// for the import to refuse.
TEST(DroppedPaths, KeepLocalBytesAndHandOtherURLsToTheImportAsText) {
  // As a file manager sends them: a Latin-1 name (not UTF-8), a space, another host, the web.
  const auto paths =
      droppedPaths({QUrl::fromEncoded("file:///data/caf%E9%20x.dcm"), QUrl::fromEncoded("file://pacs/share/a.dcm"),
                    QUrl(QStringLiteral("https://host/x.dcm"))});
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "/data/caf\xe9 x.dcm");
  EXPECT_EQ(paths[1], "file://pacs/share/a.dcm");
  EXPECT_EQ(paths[2], "https://host/x.dcm");
}

TEST_F(MainWindowTest, ARemoteURLDroppedShowsTheImportMessageInTheStrip) {
  // The real import, with an engine that must not be reached.
  bool scanned = false;
  engineCalls engine;
  engine.Scan = [&scanned](const std::vector<std::string>&, bool) -> Result<Tree> {
    scanned = true;
    return Tree::array();
  };
  engine.CommonTags = [](const std::string&, const std::string&) -> Result<Tree> { return Tree::array(); };
  w = NewWorkspace(engine, tasks);
  w->SetWindow(win);
  window = std::make_unique<MainWindow>(*w);
  window->show();

  // The drop row takes the remote URL; the refusal comes later from the import, not from the drag.
  EXPECT_TRUE(dragAndDrop({QUrl(QStringLiteral("https://pacs.example/study"))}));
  tasks->runAll();
  // The import's task runs first, then what it posted back to the window, then a sync shows the
  // strip.
  win->posted.runAll();
  sync();
  // The expected strip text is built from normalizeSourcePath's own error message, so the test
  // follows that message's wording.
  const auto refused = normalizeSourcePath("https://pacs.example/study");
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(scanned);
  EXPECT_TRUE(part<MessageStrip>(*window, "errorStrip")->isVisible());
  EXPECT_EQ(part<MessageStrip>(*window, "errorStrip")->text(),
            QString::fromStdString("无法导入：第 1 个输入路径无效：" + refused.error().message +
                                   "。请拖入可读取的 DICOM 文件或文件夹。"));
}

TEST_F(MainWindowTest, SidebarCountsFilesOfTheScanAndEveryRule) {
  // Before any scan or rule both counts are hidden; isVisibleTo is used because the labels sit
  // inside the sidebar.
  EXPECT_FALSE(navCount(*window, 0)->isVisibleTo(window.get()));
  EXPECT_FALSE(navCount(*window, 1)->isVisibleTo(window.get()));

  w->scan = scanOf(5, 3);
  w->rules = {ruleOf(false)};
  sync();
  EXPECT_TRUE(navCount(*window, 0)->isVisibleTo(window.get()));
  // The file count is the scan's total, 5 here, invalid files included, not the 3 valid ones.
  EXPECT_EQ(navCount(*window, 0)->text(), QStringLiteral("5"));  // valid and invalid
  EXPECT_EQ(navCount(*window, 1)->text(), QStringLiteral("1"));  // a disabled rule counts

  w->rules.clear();
  sync();
  // An empty rule list hides the count rather than showing 0.
  EXPECT_FALSE(navCount(*window, 1)->isVisibleTo(window.get()));
  EXPECT_EQ(nav(*window, 2)->accessibleName(), QStringLiteral("导航：修改预览"));
}

TEST_F(MainWindowTest, SwitchingPagesClearsTheQueryAndReplaysTheTransition) {
  w->query = "ct";
  // The click alone sets the page and clears the query in the workspace, before any sync.
  QTest::mouseClick(tab(*window, 2), Qt::LeftButton);
  EXPECT_EQ(w->page, workspacePage::preview);
  EXPECT_TRUE(w->query.empty());
  sync();
  // No scan yet: the welcome page stays whatever the page.
  EXPECT_EQ(shownPage(*window), part<WelcomePage>(*window, "welcomePage"));
  // The page area's key joins the page number and the single-viewer flag: page 2 without the
  // single viewer gives "workspace-page-2-single-false"; the enter transition plays when this key
  // changes.
  EXPECT_EQ(part<PageArea>(*window, "pageArea")->key(), QStringLiteral("workspace-page-2-single-false"));
  EXPECT_TRUE(tab(*window, 2)->property("current").toBool());
  EXPECT_FALSE(tab(*window, 0)->property("current").toBool());

  w->scan = scanOf(1, 1);
  w->query = "mr";
  QTest::mouseClick(nav(*window, 1), Qt::LeftButton);
  EXPECT_EQ(w->page, workspacePage::rules);
  EXPECT_TRUE(w->query.empty());
  sync();
  // With a scan the rules page replaces the welcome page, and the key change starts the
  // transition.
  EXPECT_EQ(shownPage(*window), part<QWidget>(*window, "rulesPage"));
  EXPECT_TRUE(part<PageArea>(*window, "pageArea")->animating());

  // 220 ms, however busy the machine is.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !part<PageArea>(*window, "pageArea")->animating(); }, 5000));
  // An error changes no part of the key, so the transition must not play again.
  w->err = "x";  // other changes do not replay it
  sync();
  EXPECT_FALSE(part<PageArea>(*window, "pageArea")->animating());

  // The single viewer changes the key, so it plays again, and the sidebar and batch bar are
  // hidden.
  w->singleViewer = true;
  sync();
  EXPECT_NE(qobject_cast<SingleViewerPage*>(shownPage(*window)), nullptr);
  EXPECT_TRUE(part<PageArea>(*window, "pageArea")->animating());
  EXPECT_FALSE(part<Sidebar>(*window, "sidebar")->isVisible());
  EXPECT_FALSE(part<BottomBar>(*window, "batchBar")->isVisible());
}

TEST_F(MainWindowTest, DialogsCloseOnEscapeAndOnTheBackdropOnly) {
  QTest::mouseClick(part<QPushButton>(*window, "releaseNotes"), Qt::LeftButton);
  EXPECT_TRUE(w->releaseNotesOpen);
  sync();
  DialogOverlay* notes = part<DialogOverlay>(*window, "releaseNotesOverlay");
  ASSERT_TRUE(notes->isVisible());

  // A click at the centre of the dialog panel lies inside the dialog and must leave it open.
  QTest::mouseClick(notes, Qt::LeftButton, {}, child<QFrame>(notes, "dialogPanel")->geometry().center());
  EXPECT_TRUE(w->releaseNotesOpen);  // a click on the dialog itself
  // Point (5, 5) lies on the backdrop outside the panel, and a click there closes the release
  // notes.
  QTest::mouseClick(notes, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(w->releaseNotesOpen);
  sync();
  EXPECT_FALSE(notes->isVisible());

  // Two open: Escape closes the upper one first.
  w->ruleOpen = true;
  w->singleImageOpen = true;
  // The large image dialog needs a picture to show.
  w->sourceImage.image = selvane::testing::pictureOf(8, 8);  // the large image shows only a bitmap
  sync();
  QTest::keyClick(part<DialogOverlay>(*window, "largeImageOverlay"), Qt::Key_Escape);
  EXPECT_FALSE(w->singleImageOpen);
  EXPECT_TRUE(w->ruleOpen);
  sync();
  QTest::keyClick(part<DialogOverlay>(*window, "ruleDialogOverlay"), Qt::Key_Escape);
  EXPECT_FALSE(w->ruleOpen);

  // The single-file editor: the window behind it takes no input; with changes pending Escape asks
  // first; the backdrop leaves the question up, and Escape on it goes back to editing.
  w->singleEdit.mode = singleEditMode::edit;
  w->singleEdit.values = {{"00100010", "NEW"}};
  sync();
  DialogOverlay* editor = part<DialogOverlay>(*window, "singleEditorOverlay");
  DialogOverlay* alert = part<DialogOverlay>(*window, "singleDiscardOverlay");
  ASSERT_TRUE(editor->isVisible());
  EXPECT_FALSE(part<QWidget>(*window, "dropRow")->isEnabled());
  EXPECT_FALSE(bar<ActionButton>("previewButton")->isEnabled());
  // With changes pending, Escape turns edit mode into discard mode instead of closing, and the
  // alert replaces the editor.
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(w->singleEdit.mode, singleEditMode::discard);
  sync();
  ASSERT_TRUE(alert->isVisible());
  EXPECT_FALSE(editor->isVisible());
  // A backdrop click on the alert keeps discard mode and the alert.
  QTest::mouseClick(alert, Qt::LeftButton, {}, QPoint(5, 5));
  sync();
  EXPECT_EQ(w->singleEdit.mode, singleEditMode::discard);
  EXPECT_TRUE(alert->isVisible());
  // Escape on the alert goes back to edit mode with the pending value kept and the editor shown
  // again.
  QTest::keyClick(alert, Qt::Key_Escape);
  sync();
  EXPECT_EQ(w->singleEdit.mode, singleEditMode::edit);
  EXPECT_EQ(w->singleEdit.values.size(), 1u);
  EXPECT_FALSE(alert->isVisible());
  EXPECT_TRUE(editor->isVisible());

  // Nothing pending: the backdrop closes the editor at once.
  w->singleEdit.mode = singleEditMode::edit;
  w->singleEdit.values.clear();
  sync();
  QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(w->singleEdit.active());
  sync();
  EXPECT_FALSE(editor->isVisible());
  EXPECT_TRUE(part<QWidget>(*window, "dropRow")->isEnabled());
}

TEST_F(MainWindowTest, TopBarOffersTheUpdateAndMakesRoomWhenCollapsed) {
  // The update button stays hidden until an update is available.
  EXPECT_FALSE(part<UpdateButton>(*window, "updateButton")->isVisibleTo(window.get()));
  EXPECT_EQ(part<QPushButton>(*window, "releaseNotes")->text(), QStringLiteral("v0.3.7 · 更新说明"));
  w->updateAvailable = true;
  sync();
  EXPECT_TRUE(part<UpdateButton>(*window, "updateButton")->isVisibleTo(window.get()));
  // Without a version the tooltip is the bare text; once updateVersion is set it gains the version
  // with a "v" in front, as do the accessible name and the tooltip alike.
  EXPECT_EQ(part<UpdateButton>(*window, "updateButton")->toolTip(), QStringLiteral("发现新版本"));
  w->updateVersion = "0.4.0";
  sync();
  EXPECT_EQ(part<UpdateButton>(*window, "updateButton")->toolTip(), QStringLiteral("发现新版本 v0.4.0"));
  EXPECT_EQ(part<UpdateButton>(*window, "updateButton")->accessibleName(), QStringLiteral("发现新版本 v0.4.0"));

  // Collapsing hides the sidebar, shows the expand button, and widens the top bar's left margin to
  // at least 100 to make room for it.
  QTest::mouseClick(part<SmallIconButton>(*window, "collapseSidebar"), Qt::LeftButton);
  EXPECT_TRUE(w->collapsed);
  sync();
  EXPECT_FALSE(part<Sidebar>(*window, "sidebar")->isVisible());
  EXPECT_TRUE(part<SmallIconButton>(*window, "expandSidebar")->isVisible());
  EXPECT_GE(part<TopBar>(*window, "topbar")->layout()->contentsMargins().left(), 100);
  QTest::mouseClick(part<SmallIconButton>(*window, "expandSidebar"), Qt::LeftButton);
  EXPECT_FALSE(w->collapsed);
  sync();
  EXPECT_TRUE(part<Sidebar>(*window, "sidebar")->isVisible());
  // Expanded again, the top bar's left margin returns to exactly 30.
  EXPECT_EQ(part<TopBar>(*window, "topbar")->layout()->contentsMargins().left(), 30);
}

TEST_F(MainWindowTest, BottomBarGuardsFollowTheWorkspace) {
  // The base state in which preview can start: two valid files, one enabled rule and an output
  // folder.
  const auto ready = [](Workspace& s) {
    s.scan = scanOf(2, 2);
    s.rules = {ruleOf(true)};
    s.output = "/out";
  };
  const auto previewed = [](std::int64_t failed, std::int64_t changes) {
    workspacePreview p;
    p.FailedFiles = failed;
    p.ChangeCount = changes;
    return p;
  };
  // Each row gives the expected enabled state of the preview, write and output buttons and the
  // text of the state label after the row's change.
  const struct {
    const char* name;
    std::function<void(Workspace&)> set;
    bool preview, write, output;
    const char* state;
  } cases[] = {
      {"ready", ready, true, false, true, ""},
      {"last rule disabled",
       [&](Workspace& s) {
         ready(s);
         s.rules = {ruleOf(false)};
       },
       false, false, true, ""},
      {"all files invalid",
       [&](Workspace& s) {
         ready(s);
         s.scan = scanOf(2, 0);
       },
       false, false, true, ""},
      {"no output",
       [&](Workspace& s) {
         ready(s);
         s.output.clear();
       },
       false, false, true, ""},
      {"preview with changes",
       [&](Workspace& s) {
         ready(s);
         s.preview = previewed(0, 3);
       },
       true, true, true, "预览已就绪"},
      {"preview with a failed file",
       [&](Workspace& s) {
         ready(s);
         s.preview = previewed(1, 3);
       },
       true, false, true, "预览已就绪"},
      {"preview without changes",
       [&](Workspace& s) {
         ready(s);
         s.preview = previewed(0, 0);
       },
       true, false, true, "预览已就绪"},
      {"demo",
       [&](Workspace& s) {
         ready(s);
         s.demo = true;
         s.preview = previewed(0, 3);
       },
       true, false, false, "预览已就绪"},
      {"busy",
       [&](Workspace& s) {
         ready(s);
         s.preview = previewed(0, 3);
         s.busy = "正在预览";
       },
       false, false, false, "正在预览"},
      {"single-file edit",
       [&](Workspace& s) {
         ready(s);
         s.preview = previewed(0, 3);
         s.singleEdit.mode = singleEditMode::edit;
       },
       false, false, false, "预览已就绪"},
  };
  for (const auto& c : cases) {
    // A fresh workspace and window per row; the table's lambdas set the whole state from scratch.
    SetUp();
    c.set(*w);
    sync();
    EXPECT_EQ(bar<ActionButton>("previewButton")->isEnabled(), c.preview) << c.name;
    EXPECT_EQ(bar<ActionButton>("writeButton")->isEnabled(), c.write) << c.name;
    EXPECT_EQ(bar<QPushButton>("outputDirectoryButton")->isEnabled(), c.output) << c.name;
    EXPECT_EQ(bar<QLabel>("batchState")->text(), QString::fromUtf8(c.state)) << c.name;
    EXPECT_EQ(bar<QLabel>("footerNote")->text(),
              w->demo ? QStringLiteral("合成演示 · 写入已停用") : QStringLiteral("本地处理 · 不上传数据"))
        << c.name;
  }
  // The footer version is the same in every row, so it is checked once after the loop.
  EXPECT_EQ(bar<QLabel>("footerVersion")->text(), QStringLiteral("Selvane 0.3.7"));
}

TEST_F(MainWindowTest, OutputButtonRunsTheFolderPanelAndShowsTheChoice) {
  EXPECT_EQ(bar<QLabel>("outputDirectoryPath")->text(), QStringLiteral("选择保存位置"));
  // A screen reader hears the folder shown with the button's label, as its description.
  const auto description = [this] {
    return QAccessible::queryAccessibleInterface(bar<QPushButton>("outputDirectoryButton"))
        ->text(QAccessible::Description);
  };
  EXPECT_EQ(description(), QStringLiteral("选择保存位置"));
  QTemporaryDir config;
  // XDG_CONFIG_HOME points at a temporary folder until the end of the test.
  selvane::testing::scopedEnv home("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData());
  // The folder the test window returns when the folder panel is run.
  win->panelAnswer = std::vector<std::string>{"/exports/run"};
  QTest::mouseClick(bar<QPushButton>("outputDirectoryButton"), Qt::LeftButton);
  sync();
  // Before runAll the choice is still running: the state label shows the job, and the output
  // button and the import buttons are disabled.
  EXPECT_EQ(bar<QLabel>("batchState")->text(), QStringLiteral("选择输出目录"));
  EXPECT_FALSE(bar<QPushButton>("outputDirectoryButton")->isEnabled());
  EXPECT_FALSE(part<QPushButton>(*window, "importFolders")->isEnabled());
  // The task runs first, then what it posted back, then a sync to show the folder chosen.
  tasks->runAll();
  win->posted.runAll();
  sync();
  EXPECT_EQ(w->output, "/exports/run");
  EXPECT_EQ(bar<QLabel>("outputDirectoryPath")->text(), QStringLiteral("/exports/run"));
  EXPECT_EQ(description(), QStringLiteral("/exports/run"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(bar<QPushButton>("outputDirectoryButton"))->text(QAccessible::Name),
            QStringLiteral("选择输出目录"));
  EXPECT_TRUE(bar<QPushButton>("outputDirectoryButton")->isEnabled());
}

// Which page is shown is told by its navigation button and its tab: the shown page's are checked,
// the others not, in each of the two groups of four; a click on the shown page's button leaves it
// checked.
TEST_F(MainWindowTest, TheShownPageIsTheCheckedOneOfTheNavigationAndOfTheTabs) {
  // Each of the four buttons of both groups must be checkable, and the checked indexes of the two
  // groups must agree; the navigation list is returned.
  const auto checkedOnes = [this] {
    std::vector<int> navChecked, tabChecked;
    for (int i = 0; i < 4; ++i) {
      QAccessibleInterface* n = QAccessible::queryAccessibleInterface(nav(*window, i));
      QAccessibleInterface* t = QAccessible::queryAccessibleInterface(tab(*window, i));
      EXPECT_TRUE(n->state().checkable && t->state().checkable) << i;
      if (n->state().checked) navChecked.push_back(i);
      if (t->state().checked) tabChecked.push_back(i);
    }
    EXPECT_EQ(navChecked, tabChecked);
    return navChecked;
  };
  EXPECT_EQ(checkedOnes(), std::vector<int>{0});
  EXPECT_EQ(QAccessible::queryAccessibleInterface(nav(*window, 0))->text(QAccessible::Name),
            QStringLiteral("导航：文件"));
  const struct {
    QPushButton* (*button)(const QWidget&, int);
    int page;
  } clicks[] = {{tab, 2}, {nav, 1}, {nav, 1}, {tab, 3}, {tab, 0}};
  for (const auto& c : clicks) {
    QTest::mouseClick(c.button(*window, c.page), Qt::LeftButton);
    sync();
    EXPECT_EQ(checkedOnes(), std::vector<int>{c.page});
  }
  // Space on the shown page's tab must also leave it checked.
  QTest::keyClick(tab(*window, 0), Qt::Key_Space);
  sync();
  EXPECT_EQ(checkedOnes(), std::vector<int>{0}) << "Space on the shown page's tab";
}

// The navigation and the tabs are each, to a screen reader, a tab list of the four pages ("2 of
// 4"), the shown page's tab selected; and the shown page's button is its group's one Tab stop,
// whichever way the page was chosen and wherever the keyboard was in the group before.
TEST_F(MainWindowTest, EachGroupOfPageButtonsIsATabListWhoseTabStopIsTheShownPage) {
  // Focus and Tab only work in the active window.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const struct {
    const char* list;
    QString label;
    QPushButton* (*button)(const QWidget&, int);
    // The widget from which one Tab press enters the group.
    const char* before;  // the Tab stop before the group
  } groups[] = {{"navigation", QStringLiteral("导航"), nav, "importFiles"},
                {"pageTabs", QStringLiteral("页面"), tab, "releaseNotes"}};
  const struct {
    QPushButton* (*by)(const QWidget&, int);
    int page;
  } choices[] = {{tab, 2}, {nav, 3}, {tab, 1}, {nav, 0}};
  for (const auto& c : choices) {
    // The keyboard was last on another page's button of each group.
    for (const auto& g : groups) g.button(*window, (c.page + 1) % 4)->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(c.by(*window, c.page), Qt::LeftButton);
    sync();
    for (const auto& g : groups) {
      QAccessibleInterface* list = QAccessible::queryAccessibleInterface(part<QWidget>(*window, g.list));
      ASSERT_NE(list, nullptr) << g.list;
      EXPECT_EQ(list->role(), QAccessible::PageTabList) << g.list;
      EXPECT_EQ(list->text(QAccessible::Name), g.label) << g.list;
      ASSERT_EQ(list->childCount(), 4) << g.list;
      for (int i = 0; i < 4; ++i) {
        QAccessibleInterface* page = QAccessible::queryAccessibleInterface(g.button(*window, i));
        EXPECT_EQ(page->role(), QAccessible::PageTab) << g.list << " " << i;
        EXPECT_EQ(list->indexOfChild(page), i) << g.list << " " << i;
        // Only the shown page's button is both selected and checked, whichever group was clicked.
        EXPECT_EQ(bool(page->state().selected), i == c.page) << g.list << " " << i << " after " << c.page;
        EXPECT_EQ(bool(page->state().checked), i == c.page) << g.list << " " << i << " after " << c.page;
      }
      // The group has exactly one Tab stop, the shown page's button.
      EXPECT_EQ(tabStopsIn(part<QWidget>(*window, g.list)), QList<QWidget*>{g.button(*window, c.page)})
          << g.list << " after " << c.page;
      part<QWidget>(*window, g.before)->setFocus(Qt::TabFocusReason);
      // One Tab from the widget before the group must land on the shown page's button, not on the
      // one the keyboard left.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), g.button(*window, c.page)) << "Tab into " << g.list << " after " << c.page;
    }
  }
  // The arrow keys still go on to the next page, which is then the Tab stop.
  nav(*window, 0)->setFocus(Qt::TabFocusReason);
  // Down from nav0 selects the rules page, the next in the list, and the Tab stop follows it to
  // nav1.
  QTest::keyClick(nav(*window, 0), Qt::Key_Down);
  sync();
  EXPECT_EQ(w->page, workspacePage::rules);
  EXPECT_EQ(tabStopsIn(part<QWidget>(*window, "navigation")), QList<QWidget*>{nav(*window, 1)});
}

// An error in the strip is told when it comes, as a notification named by its text.
TEST_F(MainWindowTest, AnErrorInTheStripIsToldWhenItComes) {
  accessibleEvents events;
  // Skips where no accessibility bridge delivers events.
  if (!accessibleEvents::live()) GTEST_SKIP() << "no accessibility bridge on this platform";
  // Five syncs: the same error twice, then cleared, then the same again, then another; the repeat
  // with no change between is told once, so 3 alerts in all.
  w->err = "无法读取输出目录";
  sync();
  w->err = "无法读取输出目录";
  sync();
  w->err.clear();
  sync();
  w->err = "无法读取输出目录";
  sync();
  w->err = "另一个错误";
  sync();
  QStringList told;
  for (const auto& e : events.of(QAccessible::Alert)) {
    EXPECT_EQ(e.role, QAccessible::Notification);
    told << e.name;
  }
  EXPECT_EQ(told, (QStringList{QStringLiteral("无法读取输出目录"), QStringLiteral("无法读取输出目录"),
                               QStringLiteral("另一个错误")}));
}

// A screen reader speaks a dialog's name when the focus enters it: each overlay is a modal dialog
// named by the title it shows, with its controls inside it.
TEST_F(MainWindowTest, EachDialogIsADialogNamedByItsTitle) {
  w->scan = scanOf(1, 1);
  // A scan and one rule, so openRule(s, 0) has a rule at index 0 to open; -1 opens the dialog for
  // a new rule, with another title.
  w->rules.push_back(ruleOf(true));
  const struct {
    std::function<void(Workspace&)> open;
    const char* overlay;
    const char* title;
  } cases[] = {
      {[](Workspace& s) { openRule(s, -1); }, "ruleDialogOverlay", "添加编辑规则"},
      {[](Workspace& s) { openRule(s, 0); }, "ruleDialogOverlay", "编辑规则"},
      {[](Workspace& s) { s.fullTag.open = true; }, "fullValueOverlay", "Tag 值详情"},
      {[](Workspace& s) { s.releaseNotesOpen = true; }, "releaseNotesOverlay", "版本更新说明"},
  };
  for (const auto& c : cases) {
    c.open(*w);
    sync();
    auto* overlay = part<QWidget>(*window, c.overlay);
    ASSERT_TRUE(overlay->isVisible()) << c.overlay;
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(overlay);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog) << c.overlay;
    EXPECT_EQ(dialog->text(QAccessible::Name), QString::fromUtf8(c.title)) << c.overlay;
    EXPECT_TRUE(dialog->state().modal) << c.overlay;
    // A screen reader finds the dialog among the ancestors of a control inside it.
    QAccessibleInterface* up = QAccessible::queryAccessibleInterface(overlay->findChild<QAbstractButton*>());
    while (up && up->object() != overlay) up = up->parent();
    EXPECT_NE(up, nullptr) << c.overlay << ": its controls lie inside the dialog";
    // All three flags are cleared at once, since any row may have set one of them.
    w->ruleOpen = w->fullTag.open = w->releaseNotesOpen = false;
    sync();
    ASSERT_FALSE(overlay->isVisible()) << c.overlay;
  }
}

// The bar tells a job's start by its busy label and a preview's end, each once as it comes.
TEST_F(MainWindowTest, APreviewIsToldAsItStartsAndEnds) {
  accessibleEvents events;
  if (!accessibleEvents::live()) GTEST_SKIP() << "no accessibility bridge on this platform";
  w->scan = scanOf(1, 1);
  sync();
  // Drops the events of the first sync, so only the busy start and the preview end remain.
  events.clear();
  w->busy = "正在验证并预览修改";
  sync();
  // Each change is synced twice, so a second announcement on an unchanged state would show in
  // `told`.
  sync();
  w->busy.clear();
  w->preview = workspacePreview{};
  sync();
  sync();
  QStringList told;
  for (const auto& e : events.of(QAccessible::Alert)) {
    // Only alerts from the batch state label are kept, since other parts may raise alerts of their
    // own.
    if (e.object == bar<QLabel>("batchState")) told << e.name;
  }
  EXPECT_EQ(told, (QStringList{QStringLiteral("正在验证并预览修改"), QStringLiteral("预览已就绪")}));
  EXPECT_FALSE(bar<QLabel>("batchState")->focusPolicy() & Qt::TabFocus) << "a state, no Tab stop";
}

TEST_F(MainWindowTest, TheOpenFileQueueWaitsForTheWindowAndForDialogs) {
  // The workspace is ready for opened files but a dialog is open, so the queue must wait.
  w->associatedReady = true;
  w->ruleOpen = true;
  w->openAssociatedFile("/data/one.dcm");
  // The empty path is neither queued nor raises the window: two calls leave one queued file and
  // one raise.
  w->openAssociatedFile("");
  EXPECT_TRUE(inspected.empty());
  EXPECT_EQ(w->associatedFiles.size(), 1u);
  EXPECT_EQ(win->raised, 1);
  // Once the dialog closes, the next sync drains the queue into a single import.
  w->ruleOpen = false;
  sync();  // every sync drains
  ASSERT_EQ(inspected.size(), 1u);
  EXPECT_EQ(inspected[0], std::vector<std::string>{"/data/one.dcm"});
}

TEST_F(MainWindowTest, ScreensTakeTheirLookFromTheThemeOnly) {
  // Scan, preview and update together bring up most parts before the style sheets are checked.
  w->scan = scanOf(1, 1);
  w->preview = workspacePreview{};
  w->updateAvailable = true;
  sync();
  for (const QWidget* child : window->findChildren<QWidget*>()) {
    // No widget may carry its own style sheet; the look comes from the theme.
    EXPECT_TRUE(child->styleSheet().isEmpty())
        << child->metaObject()->className() << " " << child->objectName().toStdString();
  }
}

// A picture of the window after a real import of two generated files, kept for a person to look at.
TEST(MainWindowPicture, AfterImportingTwoFiles) {
  QTemporaryDir folder;
  for (const char* name : {"a.dcm", "b.dcm"}) {
    std::ofstream out((folder.path() + QLatin1Char('/') + QLatin1String(name)).toStdString(), std::ios::binary);
    // Two files built with a modality and a patient name, written as raw bytes.
    out << dicomtest::fileBuilder().text(modalityTag, "CS", "CT").text(patientNameTag, "PN", "DEMO^PATIENT").build();
  }
  // The engine is moved into a shared_ptr so both engine callbacks can hold it.
  std::shared_ptr<dicomcore::Engine> engine(dicomcore::Engine::New().release());
  engineCalls calls;
  calls.Scan = [engine](const std::vector<std::string>& p, bool r) { return engine->Scan(p, r); };
  calls.CommonTags = [engine](const std::string& id, const std::string& q) { return engine->CommonTags(id, q); };
  auto tasks = std::make_shared<manualTaskRunner>();
  auto win = std::make_shared<selvane::testing::testWindow>();
  auto w = NewWorkspace(calls, tasks);
  w->SetWindow(win);
  MainWindow window(*w);
  window.show();
  // The real import of the folder: its task, then what it posted, then a sync to show the scan.
  w->importPaths({folder.path().toStdString()});
  tasks->runAll();
  win->posted.runAll();
  window.sync();
  ASSERT_TRUE(w->scan) << w->err;
  EXPECT_EQ(w->scan->Total, 2);
  // The sidebar counts the 2 files found in the folder.
  EXPECT_EQ(navCount(window, 0)->text(), QStringLiteral("2"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return selvane::testing::transitionsOver(window); }, 10000));
  QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
  EXPECT_TRUE(window.grab().save(QStringLiteral(SELVANE_ARTIFACTS "/main-window-two-files.png"), "PNG"));
}

// ---- the keyboard in the window -------------------------------------------------------------------

class WindowKeyboardTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // Focus checks need an active window; SetUp fails the test if it does not become active.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // A scan of two valid files, a rule, an output folder: the preview can start.
  void readyToPreview() {
    // Same state as the "ready" row of the bottom-bar test, synced at once.
    w->scan = scanOf(2, 2);
    w->rules = {ruleOf(true)};
    w->output = "/out";
    sync();
  }
  static QWidget* focus() { return QApplication::focusWidget(); }
};

TEST_F(WindowKeyboardTest, ADialogTakesTheKeyboardKeepsTabAndGivesItBackToItsOpener) {
  const struct {
    const char* overlay;
    void (*open)(Workspace&);
  } cases[] = {
      {"releaseNotesOverlay", [](Workspace& s) { s.releaseNotesOpen = true; }},
      {"fullValueOverlay",
       [](Workspace& s) {
         s.fullTag.open = true;
         s.fullTag.row.Path = s.fullTag.row.Tag = "00100010";
         s.fullTag.row.Value = std::string(80, 'x');
       }},
      {"largeImageOverlay",
       [](Workspace& s) {
         s.singleImageOpen = true;
         s.sourceImage.image = selvane::testing::pictureOf(8, 8);
       }},
  };
  for (const auto& c : cases) {
    // The shown page's tab: the tabs' one Tab stop.
    QWidget* opener = tab(*window, 0);
    // The opener is tab 0, the shown page's tab, so focus can return to a Tab stop.
    opener->setFocus();
    c.open(*w);
    sync();
    DialogOverlay* overlay = part<DialogOverlay>(*window, c.overlay);
    ASSERT_TRUE(overlay->isVisible()) << c.overlay;
    // On opening, the dialog takes the keyboard from the opener.
    EXPECT_TRUE(overlay->isAncestorOf(focus())) << c.overlay << ": the dialog takes the keyboard";
    for (int i = 0; i < 10; ++i) {
      // Ten presses mixing directions: Shift+Backtab at 0, 3, 6 and 9, Tab otherwise; focus must
      // stay inside the dialog throughout.
      QTest::keyClick(focus(), i % 3 ? Qt::Key_Tab : Qt::Key_Backtab, i % 3 ? Qt::NoModifier : Qt::ShiftModifier);
      EXPECT_TRUE(overlay->isAncestorOf(focus())) << c.overlay << ": Tab " << i << " stays inside";
    }
    QTest::keyClick(focus(), Qt::Key_Escape);
    sync();
    EXPECT_FALSE(overlay->isVisible()) << c.overlay;
    // After Escape and a sync the keyboard is back on the opener.
    EXPECT_EQ(focus(), opener) << c.overlay << ": the keyboard is back where it was";
  }
}

TEST_F(WindowKeyboardTest, AJobThatEndsGivesTheKeyboardBackOrToThePagesFirstControl) {
  const struct {
    const char* button;
    bool previewAfter;  // the job leaves a preview, which keeps both buttons usable
    bool back;          // the keyboard returns to the button (else to the page's first control)
  } cases[] = {{"previewButton", true, true}, {"writeButton", false, false}};
  for (const auto& c : cases) {
    readyToPreview();
    // A preview with one change, so both the preview and write buttons are enabled.
    w->preview = workspacePreview{};
    w->preview->ChangeCount = 1;
    sync();
    ActionButton* button = bar<ActionButton>(c.button);
    ASSERT_TRUE(button->isEnabled()) << c.button;
    button->setFocus();
    w->busy = "正在处理";
    sync();
    // While busy the focused button is disabled, and nothing holds the keyboard.
    EXPECT_EQ(focus(), nullptr) << c.button << ": nothing under the keyboard while the job runs";
    w->busy.clear();
    if (!c.previewAfter) {
      // The write case leaves no preview but a result, and shows the results page, so the write
      // button is gone from use and the keyboard goes to the page's first control.
      w->preview.reset();
      w->result = workspaceResult{};
    }
    w->selectPage(c.previewAfter ? workspacePage::preview : workspacePage::results);
    sync();
    ASSERT_NE(focus(), nullptr) << c.button;
    if (c.back) {
      EXPECT_EQ(focus(), button) << c.button;
    } else {
      EXPECT_TRUE(shownPage(*window)->isAncestorOf(focus()))
          << c.button << " -> " << focus()->objectName().toStdString();
    }
    // In neither case may the keyboard fall on the first control of the window, the collapse
    // button.
    EXPECT_NE(focus(), part<QWidget>(*window, "collapseSidebar")) << c.button;
  }
}

TEST_F(WindowKeyboardTest, TabFollowsTheScreenSidebarTopBarPageBottomBar) {
  readyToPreview();
  // A selected file, so the shown page has controls to Tab through.
  w->fileIndex = 0;
  sync();
  // The region of each Tab stop, in screen order.
  const std::vector<QWidget*> regions = {part<QWidget>(*window, "sidebar"), part<QWidget>(*window, "topbar"),
                                         part<QWidget>(*window, "tabs"), shownPage(*window),
                                         part<QWidget>(*window, "batchBar")};
  part<QWidget>(*window, "collapseSidebar")->setFocus();
  std::vector<int> visited;
  // At most 80 presses, stopping once Tab wraps back to the collapse button; each change of region
  // is recorded, and -1 would mark a stop outside all five regions.
  for (int i = 0; i < 80; ++i) {
    int region = -1;
    for (std::size_t r = 0; r < regions.size(); ++r) {
      if (regions[r]->isAncestorOf(focus())) region = static_cast<int>(r);
    }
    if (visited.empty() || visited.back() != region) visited.push_back(region);
    QTest::keyClick(focus(), Qt::Key_Tab);
    if (focus() == part<QWidget>(*window, "collapseSidebar")) break;
  }
  // Each region is entered once and in screen order; the walk starts on the collapse button, which
  // this list places in the sidebar.
  EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace selvane::ui
