#include "platform/panels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace selvane {
namespace {

// Runs `inside` on the panel once it is shown, then presses its accept button.
void whenShown(std::function<void(QFileDialog&)> inside) {
  auto* poll = new QTimer();
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, inside = std::move(inside)] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    inside(*dialog);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  poll->start();
}

std::string bytesOf(const QTemporaryDir& dir) { return QFile::encodeName(dir.path()).toStdString(); }

TEST(Panels, TheMessageStandsAboveTheFolderBoxWhichKeepsItsWidth) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = bytesOf(dir);
  const QString message = QStringLiteral("选择新的文件名；已有文件不会被覆盖。");
  const auto check = [&message](QFileDialog& d) {
    auto* shown = d.findChild<QLabel*>(QStringLiteral("panelMessage"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->text(), message);
    EXPECT_NE(d.labelText(QFileDialog::LookIn), message);
    auto* folderBox = d.findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    ASSERT_NE(folderBox, nullptr);
    const QPoint boxAt = folderBox->mapTo(&d, QPoint());
    EXPECT_LE(shown->mapTo(&d, QPoint()).y() + shown->height(), boxAt.y());
    // The folder box has the row beside its own label, as wide as without a message.
    EXPECT_GE(folderBox->width(), d.width() / 3);
    EXPECT_EQ(folderBox->fontMetrics().elidedText(folderBox->currentText(), Qt::ElideMiddle, folderBox->width() - 40),
              folderBox->currentText());
  };

  savePanelSettings save;
  save.title = "另存 DICOM 文件";
  save.buttonLabel = "保存副本";
  save.message = message.toStdString();
  save.defaultPath = folder + "/scan-edited.dcm";
  whenShown(check);
  EXPECT_EQ(showSavePanel(nullptr, save), save.defaultPath);

  openPanelSettings open;
  open.title = "选择";
  open.buttonLabel = "导入";
  open.message = message.toStdString();
  open.chooseFolders = true;
  whenShown([&](QFileDialog& d) {
    check(d);
    d.setDirectory(dir.path());
    d.selectFile(dir.path());
  });
  EXPECT_FALSE(showOpenPanel(nullptr, open).empty());
}

// The panel cannot open a folder whose name is not UTF-8; the copy still goes into it, by name
// kept or changed, and a folder chosen elsewhere is taken as chosen.
TEST(Panels, ASaveBesideAFileInAFolderWhoseNameIsNotUtf8GoesIntoThatFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = bytesOf(dir) + "/\xff\xfe-scans";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  savePanelSettings s;
  s.title = "另存 DICOM 文件";
  s.buttonLabel = "保存副本";
  s.message = "选择新的文件名；已有文件不会被覆盖。";
  s.defaultPath = folder + "/scan-edited.dcm";

  const struct {
    const char* name;  // typed into the name field, none: left as proposed
    std::string chosen;
  } cases[] = {
      {nullptr, s.defaultPath},
      {"other.dcm", folder + "/other.dcm"},
      {"elsewhere.dcm", bytesOf(dir) + "/elsewhere.dcm"},
  };
  for (const auto& c : cases) {
    whenShown([&](QFileDialog& d) {
      auto* shown = d.findChild<QLabel*>(QStringLiteral("panelMessage"));
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(shown->text().startsWith(QString::fromStdString(s.message)));
      EXPECT_TRUE(shown->text().contains(QStringLiteral("无法打开")));
      // The panel shows the nearest folder it can, with the rest of the path to be saved.
      EXPECT_EQ(d.directory().absolutePath(), dir.path());
      auto* field = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(field, nullptr);
      EXPECT_TRUE(field->text().endsWith(QStringLiteral("-scans/scan-edited.dcm"))) << field->text().toStdString();
      if (!c.name) return;
      QString typed = field->text();
      if (std::string(c.name) == "elsewhere.dcm") {
        typed = QString::fromLatin1(c.name);
      } else {
        typed = typed.left(typed.lastIndexOf(QLatin1Char('/')) + 1) + QString::fromLatin1(c.name);
      }
      field->setText(typed);
    });
    EXPECT_EQ(showSavePanel(nullptr, s), c.chosen) << (c.name ? c.name : "(proposed)");
  }
  ::rmdir(folder.c_str());  // QTemporaryDir cannot name it either
}

TEST(Panels, AFileHandedToAMinimisedWindowBringsItBackAsItWas) {
  // Offscreen there is no window manager: the window's own state is what a manager would follow.
  const Qt::WindowStates before[] = {Qt::WindowNoState, Qt::WindowMaximized};
  for (const Qt::WindowStates state : before) {
    QWidget top;
    top.resize(400, 300);
    top.setWindowState(state);
    top.show();
    top.setWindowState(top.windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(top.isMinimized());
    QObject context;
    mainWindowServices window(&context, [&top]() -> QWidget* { return &top; }, {}, {});
    window.showAndFocus();
    EXPECT_FALSE(top.isMinimized());
    EXPECT_TRUE(top.isVisible());
    EXPECT_EQ(top.windowState() & ~Qt::WindowActive, state) << "the maximised window stays maximised";
  }
}

// A window manager may leave no window active once a panel closes, and a screen reader then
// hears nothing of the main window: the window that opened the panel is activated again, whether
// the panel was chosen from or cancelled.
TEST(Panels, TheWindowThatOpenedAPanelIsActiveAgainWhenItCloses) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QWidget top;
  top.resize(400, 300);
  top.show();
  top.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
  QObject context;
  mainWindowServices window(&context, [&top]() -> QWidget* { return &top; }, {}, {});
  for (const bool chosen : {true, false}) {
    whenShown([&](QFileDialog& d) {
      // The manager leaves no window active when the panel goes, as openbox does.
      QObject::connect(&d, &QDialog::finished, [] { QApplication::setActiveWindow(nullptr); });
      if (chosen) {
        d.setDirectory(dir.path());
        d.selectFile(dir.path());
      } else {
        QMetaObject::invokeMethod(&d, "reject");
      }
    });
    openPanelSettings folders;
    folders.title = "选择输出目录";
    folders.chooseFolders = true;
    ASSERT_TRUE(window.openPanel(folders).has_value());
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeWindow(), &top) << (chosen ? "chosen" : "cancelled");
    EXPECT_TRUE(QTest::qWaitForWindowActive(&top));
  }
}

// The screens' maker turns the raster into their image on the task that rendered it, not later on
// the UI thread; without a maker there is no image rather than a crash on that task.
TEST(Panels, AFirstFrameBecomesTheMakersBitmapOnTheAskingTask) {
  QObject context;
  std::thread::id madeOn;
  int madeWidth = 0;
  bitmap made = std::make_shared<const rasterBitmap>(PreviewRaster{});
  const mainWindowServices window(
      &context, [] { return nullptr; }, {},
      [&](const PreviewRaster& raster) {
        madeOn = std::this_thread::get_id();
        madeWidth = raster.Width;
        return made;
      });
  bitmap answer;
  std::thread::id task;
  std::thread([&] {
    task = std::this_thread::get_id();
    answer = window.toBitmap(PreviewRaster{3, 2, 1, std::vector<std::uint8_t>(6, 0)});
  }).join();
  EXPECT_EQ(answer, made);
  EXPECT_EQ(madeOn, task);
  EXPECT_EQ(madeWidth, 3);

  const mainWindowServices without(&context, [] { return nullptr; }, {}, {});
  EXPECT_EQ(without.toBitmap(PreviewRaster{3, 2, 1, std::vector<std::uint8_t>(6, 0)}), nullptr);
}

}  // namespace
}  // namespace selvane
