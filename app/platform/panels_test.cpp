#include "platform/panels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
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

bool readsChinese(const QString& shown) {
  return std::any_of(shown.begin(), shown.end(),
                     [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
}

// On a Chinese desktop Qt's own texts of both panels read in Chinese beside ours, and the detail
// view's size and type columns are whole at the size the panel opens with, in the window's font.
TEST(Panels, OnAChineseDesktopThePanelsReadInChineseWithTheirColumnsWhole) {
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  const std::unique_ptr<QTranslator> translator = toolkitTranslator(chinese);
  ASSERT_NE(translator, nullptr) << "Qt's Chinese translation (qt6-translations-l10n) is not installed";
  QCoreApplication::installTranslator(translator.get());
  const QLocale locale;
  QLocale::setDefault(chinese);  // the types' descriptions and the sizes as a Chinese desktop gives them
  const QFont before = QApplication::font();
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(15);
  QApplication::setFont(font);

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("series")));
  QFile file(dir.path() + QStringLiteral("/image.dcm"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(2'000'000, '\0'));
  file.close();

  const auto check = [](QFileDialog& d, const char* picture, int rows) {
    // The folder's rows come from a thread of the panel's model: wait for them before measuring.
    auto* view = d.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([view, rows] { return view->model()->rowCount(view->rootIndex()) == rows; }, 10000));
    QTest::qWait(50);
    auto* buttons = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
      auto* label = d.findChild<QLabel*>(QString::fromLatin1(name));
      ASSERT_NE(label, nullptr) << name;
      EXPECT_TRUE(readsChinese(label->text())) << name << ": " << label->text().toStdString();
    }
    for (const char* name : {"backButton", "detailModeButton", "listModeButton", "newFolderButton"}) {
      auto* button = d.findChild<QToolButton*>(QString::fromLatin1(name));
      ASSERT_NE(button, nullptr) << name;
      EXPECT_TRUE(readsChinese(button->toolTip())) << name << ": " << button->toolTip().toStdString();
    }
    auto* types = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_TRUE(readsChinese(types->currentText())) << types->currentText().toStdString();

    QHeaderView* header = view->header();
    for (int column = 0; column < header->count(); ++column) {
      const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
      EXPECT_TRUE(readsChinese(title)) << title.toStdString();
      if (column == 0) continue;
      const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
      EXPECT_LE(right, view->viewport()->width()) << title.toStdString() << " runs past the view";
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << title.toStdString();
      for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const QModelIndex cell = view->model()->index(row, column, view->rootIndex());
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.features = QStyleOptionViewItem::HasDisplay;
        const int needed = view->itemDelegateForIndex(cell)->sizeHint(option, cell).width();
        EXPECT_GE(header->sectionSize(column), needed) << cell.data().toString().toStdString() << " is cut";
      }
    }
    const QString folder = QStringLiteral(SELVANE_ARTIFACTS);
    QDir().mkpath(folder);
    EXPECT_TRUE(d.grab().save(folder + QLatin1Char('/') + QString::fromLatin1(picture)));
  };

  savePanelSettings save;
  save.title = "另存 DICOM 文件";
  save.buttonLabel = "保存副本";
  save.message = "选择新的文件名；已有文件不会被覆盖。";
  save.defaultPath = QFile::encodeName(dir.path()).toStdString() + "/image-edited.dcm";
  whenShown([&](QFileDialog& d) { check(d, "save-panel-zh.png", 2); });
  EXPECT_EQ(showSavePanel(nullptr, save), save.defaultPath);

  openPanelSettings open;
  open.title = "选择 DICOM 文件夹";
  open.buttonLabel = "导入";
  open.message = "文件仅在本机读取；批量修改写入独立目录。";
  open.chooseFolders = true;
  open.multipleSelection = true;
  whenShown([&](QFileDialog& d) {
    d.setDirectory(dir.path());
    check(d, "open-panel-zh.png", 1);  // folders only
    d.selectFile(dir.path());
  });
  EXPECT_FALSE(showOpenPanel(nullptr, open).empty());

  QApplication::setFont(before);
  QLocale::setDefault(locale);
  QCoreApplication::removeTranslator(translator.get());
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
// the panel was chosen from or cancelled. Return may accept the panel while the name field's
// offers (a popup of the panel's own) are open, and Qt takes no window as activated while a popup
// is open: a popup outliving the panel would leave the window inactive for good.
TEST(Panels, TheWindowThatOpenedAPanelIsActiveAgainWhenItCloses) {
  const struct {
    const char* what;
    bool chosen;
    bool offersOpen;
  } cases[] = {
      {"chosen", true, false},
      {"cancelled", false, false},
      {"chosen with the name field's offers open", true, true},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QWidget top;
  top.resize(400, 300);
  top.show();
  top.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&top));
  QObject context;
  mainWindowServices window(&context, [&top]() -> QWidget* { return &top; }, {}, {});
  for (const auto& c : cases) {
    bool offered = false;
    whenShown([&](QFileDialog& d) {
      // The manager leaves no window active when the panel goes, as openbox does, and may give the
      // window below the keyboard at once, while the panel's popup is still there.
      QObject::connect(&d, &QDialog::finished, &top, [&top, &c] {
        QApplication::setActiveWindow(nullptr);
        if (!c.offersOpen) return;
        top.activateWindow();
        QCoreApplication::processEvents();
      });
      if (c.offersOpen) {
        auto* offers = new QMenu(&d);
        offers->addAction(dir.path());
        offers->popup(d.mapToGlobal(QPoint(10, 10)));
        offered = QApplication::activePopupWidget() == offers;
      }
      if (c.chosen) {
        d.setDirectory(dir.path());
        d.selectFile(dir.path());
      } else {
        QMetaObject::invokeMethod(&d, "reject");
      }
    });
    openPanelSettings folders;
    folders.title = "选择输出目录";
    folders.chooseFolders = true;
    ASSERT_TRUE(window.openPanel(folders).has_value()) << c.what;
    EXPECT_EQ(offered, c.offersOpen) << c.what;
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.what;
    QTest::qWait(20);
    EXPECT_EQ(QApplication::activeWindow(), &top) << c.what;
    EXPECT_TRUE(QTest::qWaitForWindowActive(&top)) << c.what;
  }
}

// A window manager that passes over the first activation requests after a panel closes: each
// time the window becomes active it activates another window instead, as openbox does now and
// then while it tidies up after the panel.
class passingOver final : public QObject {
 public:
  passingOver(QWidget* window, QWidget* other) : window_(window), other_(other) { window->installEventFilter(this); }
  void from(int times) { left_ = times; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::WindowActivate && left_ > 0) {
      --left_;
      QMetaObject::invokeMethod(
          other_, [other = other_] { other->activateWindow(); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QWidget* window_;
  QWidget* other_;
  int left_ = 0;
};

// After a panel the window is active again however often the manager passes over the request,
// and the keyboard is where it was: on the control that opened the panel, not on the window's
// first control (where Qt puts it in a window that becomes active without one), and nowhere when
// it rested nowhere (a job holds the control that opened the panel).
TEST(Panels, AfterAPanelTheWindowIsActiveAgainWithTheKeyboardWhereItWas) {
  const struct {
    const char* what;
    int passedOver;
    bool openerFocused;
  } cases[] = {
      {"activated at once", 0, true},
      {"three requests passed over", 3, true},
      {"the keyboard rested nowhere", 3, false},
  };
  for (const auto& c : cases) {
    QWidget other;
    other.resize(100, 100);
    other.show();
    QWidget top;
    auto* row = new QHBoxLayout(&top);
    auto* first = new QPushButton(QStringLiteral("收起侧栏"), &top);
    auto* opener = new QPushButton(QStringLiteral("选择输出目录"), &top);
    row->addWidget(first);
    row->addWidget(opener);
    top.show();
    top.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top)) << c.what;
    if (c.openerFocused) {
      opener->setFocus();
    } else if (QWidget* focus = QApplication::focusWidget()) {
      focus->clearFocus();
    }
    passingOver manager(&top, &other);
    QObject context;
    mainWindowServices window(&context, [&top]() -> QWidget* { return &top; }, {}, {});
    whenShown([&](QFileDialog& d) {
      QObject::connect(&d, &QDialog::finished, [&manager, &c] {
        QApplication::setActiveWindow(nullptr);
        manager.from(c.passedOver);
      });
      QMetaObject::invokeMethod(&d, "reject");
    });
    openPanelSettings folders;
    folders.title = "选择输出目录";
    folders.chooseFolders = true;
    ASSERT_TRUE(window.openPanel(folders).has_value()) << c.what;
    // Active, and still so a moment later: the manager has stopped passing over.
    EXPECT_TRUE(QTest::qWaitFor([&top] { return top.isActiveWindow(); }, 5000)) << c.what;
    QTest::qWait(1200);
    EXPECT_TRUE(top.isActiveWindow()) << c.what;
    EXPECT_EQ(QApplication::focusWidget(), c.openerFocused ? opener : nullptr) << c.what;
    EXPECT_FALSE(first->hasFocus()) << c.what;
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
