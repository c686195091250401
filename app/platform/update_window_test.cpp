/*
 * Drives UpdateWindow end to end against the local feed server of UpdateFeedTest. Each test serves
 * a signed manifest and a package, makes a signedUpdateService that downloads into a temporary
 * folder, and opens the window through showUpdateWindow. It then steps the window through its
 * stages by clicking its action button. The tests check the stage reached, the status text, the
 * files left in the download folder and the changed signal, and the last test checks
 * UpdateButton's visibility and labels.
 */
#include "platform/update_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "platform/update_button.h"
#include "platform/update_signed_service.h"
#include "update_feed_fixture.h"

namespace selvane {
namespace {

namespace fs = std::filesystem;
using Stage = UpdateWindow::Stage;
using testing::kFeedPath;
using testing::Response;

class UpdateWindowFlow : public testing::UpdateFeedTest {
 protected:
  QTemporaryDir temp;

  // The default executable is not inside a self-contained install, so a test that uses it ends at
  // Stage::Kept rather than Installed.
  std::unique_ptr<signedUpdateService> service(const QString& executable = QStringLiteral("/usr/bin/selvane")) {
    auto settings = settingsFor(server.url(kFeedPath));
    settings.downloadDir = downloads();
    settings.executablePath = executable;
    // value() throws if create refuses the settings, which fails the test.
    return signedUpdateService::create(std::move(settings)).value();
  }
  QString downloads() const { return QDir(temp.path()).filePath("downloads"); }
  // A leftover .part file counts as well, so an empty list means the folder holds no file at all.
  QStringList downloaded() const { return QDir(downloads()).entryList(QDir::Files); }
  void offer(const std::string& version, const QByteArray& served, const QByteArray& signedPackage) {
    // The manifest is signed for signedPackage while /p.tar serves served, so when the two differ
    // the download must fail verification.
    server.route(kFeedPath, {200, signedFor(version, signedPackage, key)});
    server.route("/p.tar", {200, served});
  }
  static bool waitFor(UpdateWindow& window, Stage stage) {
    // qWaitFor keeps processing events while it polls, which is what lets the window's check and
    // download make progress.
    return QTest::qWaitFor([&] { return window.stage() == stage; }, 5000);
  }
  // Opens the window from the service and downloads what it offers.
  static Stage download(signedUpdateService& updates) {
    updates.showUpdateWindow();
    UpdateWindow& window = *updates.window();
    // Returning the stage it stopped at, such as UpToDate or Failed, lets the caller's assertion
    // show where the flow ended.
    if (!waitFor(window, Stage::Offered)) return window.stage();
    window.actionButton()->click();
    if (!QTest::qWaitFor([&] { return window.stage() != Stage::Downloading; }, 5000)) return Stage::Downloading;
    return window.stage();
  }
};

TEST_F(UpdateWindowFlow, ShowsTheOfferAndKeepsTheVerifiedPackageOutsideAnOwnInstall) {
  offer("0.3.8", package, package);
  auto updates = service();
  ASSERT_EQ(download(*updates), Stage::Kept) << updates->window()->statusText().toStdString();
  const UpdateWindow& window = *updates->window();
  EXPECT_EQ(window.notesText().toStdString(), "修复若干问题\n- 更快的扫描");
  EXPECT_EQ(downloaded(), QStringList{"selvane-0.3.8-linux-amd64.tar"});
  EXPECT_TRUE(window.statusText().contains(window.keptPackage()));
  std::ifstream in(window.keptPackage().toStdString(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package.toStdString());
  EXPECT_EQ(window.progressBar()->value(), 1000);
}

TEST_F(UpdateWindowFlow, RefusesAndRemovesADownloadThatDiffersFromTheManifest) {
  QByteArray changed = package;
  // Flipping one bit at byte 600 keeps the size the same but changes the digest, so only the
  // SHA-256 comparison can catch it.
  changed[600] = static_cast<char>(changed[600] ^ 1);
  struct Case {
    QByteArray served;
    const char* error;
  };
  // The served bodies are a changed byte, five extra bytes and a cut to 900 bytes; each case's
  // text must appear in the status.
  for (const Case& c : {Case{changed, "SHA-256"}, {package + "extra", "超过大小上限"}, {package.left(900), "大小"}}) {
    offer("0.3.8", c.served, package);
    auto updates = service();
    EXPECT_EQ(download(*updates), Stage::Failed) << c.error;
    EXPECT_TRUE(updates->window()->statusText().contains(QString::fromUtf8(c.error)))
        << updates->window()->statusText().toStdString();
    EXPECT_TRUE(downloaded().isEmpty()) << c.error;
  }
}

TEST_F(UpdateWindowFlow, InstallsIntoAnOwnInstallAndStopsOffering) {
  // Builds a self-contained install: versions/0.3.7-aaaa/bin/selvane, a relative current link to
  // it, and a root folder only its owner can use.
  const fs::path root = fs::path(temp.path().toStdString()) / "opt";
  fs::create_directories(root / "versions/0.3.7-aaaa/bin");
  fs::permissions(root, fs::perms::owner_all);
  std::ofstream(root / "versions/0.3.7-aaaa/bin/selvane") << "old";
  fs::create_symlink("versions/0.3.7-aaaa", root / "current");

  offer("0.3.8", package, package);
  auto updates = service(QString::fromStdString((root / "versions/0.3.7-aaaa/bin/selvane").string()));
  QSignalSpy changed(updates.get(), &signedUpdateService::changed);
  ASSERT_EQ(download(*updates), Stage::Installed) << updates->window()->statusText().toStdString();
  // Installing points current at a new versions/0.3.8- folder.
  EXPECT_TRUE(fs::read_symlink(root / "current").string().starts_with("versions/0.3.8-"));
  EXPECT_TRUE(fs::exists(root / "current/bin/selvane"));
  EXPECT_TRUE(downloaded().isEmpty()) << "the installed package is not kept twice";
  EXPECT_GE(changed.count(), 1);
  // After installed() the service's own check no longer offers 0.3.8.
  const auto next = updates->check();
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->available) << "the installed version is not offered again";
}

TEST_F(UpdateWindowFlow, ACancelledDownloadLeavesNoFile) {
  offer("0.3.8", package, package);
  // The package route never answers, so the download stays in Downloading and the second click can
  // cancel it.
  server.route("/p.tar", {200, {}, Response::Kind::Silent});
  auto updates = service();
  updates->showUpdateWindow();
  UpdateWindow& window = *updates->window();
  ASSERT_TRUE(waitFor(window, Stage::Offered));
  window.actionButton()->click();
  // No wait is needed here: the click alone has put the window in Downloading and created the
  // .part file.
  ASSERT_EQ(window.stage(), Stage::Downloading);
  EXPECT_EQ(QDir(downloads()).entryList(QDir::Files), QStringList{"selvane-0.3.8-linux-amd64.tar.part"});
  window.actionButton()->click();
  ASSERT_TRUE(waitFor(window, Stage::Failed));
  EXPECT_EQ(window.statusText(), QStringLiteral("下载失败：已取消"));
  EXPECT_TRUE(downloaded().isEmpty());
}

TEST_F(UpdateWindowFlow, SaysWhenUpToDateOrWhenTheCheckFails) {
  // The feed offers the running version, so there is nothing newer and the window reports it is up
  // to date.
  offer("0.3.7", package, package);
  auto updates = service();
  updates->showUpdateWindow();
  ASSERT_TRUE(waitFor(*updates->window(), Stage::UpToDate));
  EXPECT_EQ(updates->window()->statusText(), QStringLiteral("Selvane 已是最新版本（v0.3.7）。"));

  // "{}" is not a valid manifest, so the check started by the button fails with the format error.
  server.route(kFeedPath, {200, "{}"});
  updates->window()->actionButton()->click();
  ASSERT_TRUE(waitFor(*updates->window(), Stage::Failed));
  EXPECT_EQ(updates->window()->statusText(), QStringLiteral("检查更新失败：更新信息格式无效"));
  EXPECT_TRUE(downloaded().isEmpty());
}

TEST_F(UpdateWindowFlow, TheWindowsOwnCheckNotifiesAChangedOffer) {
  offer("0.3.8", package, package);
  auto updates = service();
  QSignalSpy changed(updates.get(), &signedUpdateService::changed);
  ASSERT_TRUE(updates->check()->available);  // the background check itself never notifies
  EXPECT_EQ(changed.count(), 0);
  // The window's check finds 0.3.9, which differs from the 0.3.8 seen before, and exactly one
  // changed signal follows.
  offer("0.3.9", package, package);
  updates->showUpdateWindow();
  ASSERT_TRUE(waitFor(*updates->window(), Stage::Offered));
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(UpdateWindowFlow, TheTopBarButtonShowsOnlyWhileAnUpdateIsOffered) {
  offer("0.3.8", package, package);
  auto updates = service();
  QWidget bar;
  auto* button = new UpdateButton([&updates] { updates->showUpdateWindow(); }, &bar);
  bar.show();
  EXPECT_FALSE(button->isVisible());

  struct Case {
    bool available;
    std::string version;
    const char* label;
  };
  // An offer with no version gets the bare label, while one with a version has it added; an
  // unavailable offer hides the button, and a null label skips the label checks.
  for (const Case& c : {Case{true, "", "发现新版本"}, {true, "0.3.8", "发现新版本 v0.3.8"}, {false, "0.3.8", nullptr},
                        {true, "0.4.0", "发现新版本 v0.4.0"}, {false, "", nullptr}}) {
    button->sync(c.available, c.version);
    EXPECT_EQ(button->isVisible(), c.available) << c.version;
    if (c.label) {
      EXPECT_EQ(button->accessibleName(), QString::fromUtf8(c.label));
      EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.label));
    }
  }

  button->sync(true, "0.3.8");
  // No window exists until the first request to show one.
  EXPECT_EQ(updates->window(), nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_NE(updates->window(), nullptr) << "a click is the user-initiated check";
  EXPECT_TRUE(updates->window()->isVisible());
  EXPECT_TRUE(waitFor(*updates->window(), Stage::Offered));
}

}  // namespace
}  // namespace selvane
