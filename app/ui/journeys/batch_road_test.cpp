// The road of one batch through the window, as a user drives it, with the real engine: import a
// study, add a rule, preview, write into an empty folder, look at an output's tags and first frame.
#include <filesystem>
#include <map>

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "accessible_events.h"
#include "dicom_builder.h"
#include "dicomcore/dicomcore.h"
#include "find_child.h"
#include "fixture_tags.h"
#include "road_window.h"
#include "rule_builder.h"
#include "test_files.h"
#include "test_window.h"
#include "ui/image/dicom_image_view.h"
#include "ui/preview/preview_page.h"
#include "ui/results/output_tags_page.h"
#include "ui/results/results_page.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/window/bottom_bar.h"
#include "ui/window/main_window.h"
#include "ui/window/page_area.h"

namespace selvane::ui {
namespace {

using dicomtest::fileBuilder;
using testing::child;
using testing::roadWindow;

// One CT-like slice: its series and instance, a 16 x 16 ramp as its first frame.
std::string slice(int series, int instance) {
  using namespace selvane::testing;  // the tags the fixture writes
  // A CT image storage file. All nine slices share one study and patient, and the series and
  // instance numbers make their UIDs distinct: series 2, instance 3 ends in 203.
  fileBuilder b;
  b.text(sopClassUIDTag, "UI", "1.2.840.10008.5.1.4.1.1.2")
      .text(sopInstanceUIDTag, "UI", "1.2.826.0.1.3680043.10.9." + std::to_string(series * 100 + instance))
      .text(modalityTag, "CS", "CT")
      .text(institutionNameTag, "LO", "GENERATED HOSPITAL")
      .text(seriesDescriptionTag, "LO", "SERIES " + std::to_string(series))
      .text(patientNameTag, "PN", "ROAD^PATIENT")
      .text(patientIDTag, "LO", "P-100")
      .text(studyInstanceUIDTag, "UI", "1.2.826.0.1.3680043.10.7")
      .text(seriesInstanceUIDTag, "UI", "1.2.826.0.1.3680043.10.7." + std::to_string(series))
      .greyImage(16, 16, 16, 16);
  std::string pixels;
  for (int y = 0; y < 16; ++y) {
    // Each 16-bit pixel is (x + y) * 1000 + instance in little-endian order. The largest, (15 +
    // 15) * 1000 + 3 = 30003, still fits, and each instance's frame differs.
    for (int x = 0; x < 16; ++x) pixels += dicomtest::le16(static_cast<std::uint16_t>((x + y) * 1000 + instance));
  }
  b.add(dicomtest::explicitElement(dicomcore::pixelDataTag, "OW", pixels));
  return b.build();
}

// The platform name goes into each kept screenshot's file name, so runs on different platforms
// keep separate images.
QString platformName() { return QGuiApplication::platformName(); }

void keep(QWidget* widget, const std::string& name) {
  // Repaints at once so that the grab shows the state left by the last sync.
  widget->repaint();
  const QString folder = QStringLiteral(SELVANE_ARTIFACTS);
  QDir().mkpath(folder);
  const QString file =
      folder + QStringLiteral("/batch-road-%1-%2.png").arg(platformName(), QString::fromStdString(name));
  EXPECT_TRUE(widget->grab().save(file)) << file.toStdString();
}

class BatchRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three series of three slices give the nine valid files; the text file written beside them is
    // the one unreadable file the scan counts.
    for (int series = 1; series <= 3; ++series) {
      for (int instance = 1; instance <= 3; ++instance) {
        const std::string relative =
            "study/series" + std::to_string(series) + "/IM" + std::to_string(instance) + ".dcm";
        sources[relative] = slice(series, instance);
        dir.write(relative, sources[relative]);
      }
    }
    sources["study/broken.dcm"] = "this is not a DICOM file";
    dir.write("study/broken.dcm", sources["study/broken.dcm"]);
    out = dir.mkdir("out");

    w = NewWorkspace();
    seam = std::make_shared<roadWindow>(window);
    // The seam answers the output folder button with the empty out folder.
    seam->panelAnswer = {out};
    window = new MainWindow(*w);
    window->resize(1360, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    w->SetWindow(seam);
    w->associatedReady = true;
    window->sync();
  }
  void TearDown() override {
    // Lets every running job finish and its answer be shown before the window is deleted.
    waitIdle();
    delete window;
    window = nullptr;
  }

  // Waits until no job runs and the last answers have been shown.
  bool waitIdle(int ms = 60000) {
    const bool idle =
        QTest::qWaitFor([&] { return w->busy.empty() && !w->outputTags.loading && !w->outputTags.image.loading; }, ms);
    // Pending events are handled and the window synced so the last answers are on screen, even
    // after a timeout; the returned flag says whether idle was reached.
    QCoreApplication::processEvents();
    window->sync();
    return idle;
  }

  void click(QAbstractButton* button) {
    // A hidden or disabled button would swallow the click silently; the assertion names the button
    // instead.
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }

  void drop(const std::string& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QWidget* row = part<QWidget>("dropRow");
    const QPoint at = row->rect().center();
    // An enter event and then a drop, the order a real drag delivers them, both at the row's
    // centre with a copy action.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &dropped);
  }

  // The window's parts, found by their names.
  template <class T>
  T* part(const char* name) const {
    return child<T>(window, name);
  }
  // A widget of the batch bar at the window's foot.
  template <class T>
  T* bar(const char* name) const {
    return child<T>(part<BottomBar>("batchBar"), name);
  }
  // Whether the page is shown and has entered.
  bool entered(const QWidget* page) const { return page->isVisible() && !part<PageArea>("pageArea")->animating(); }

  void road();

  dicomtest::tempFolder dir;
  std::map<std::string, std::string> sources;
  std::string out;
  std::unique_ptr<Workspace> w;
  std::shared_ptr<roadWindow> seam;
  MainWindow* window = nullptr;
  bool finished = false;
};

void BatchRoad::road() {
  // Points XDG_CONFIG_HOME at a folder in the temporary tree, so settings written along the way
  // land there.
  const testing::scopedEnv home("XDG_CONFIG_HOME", dir.mkdir("config").c_str());
  drop(dir.file("study"));
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(w->scan) << w->err;
  EXPECT_EQ(w->scan->Valid, 9);
  EXPECT_EQ(w->scan->Unreadable, 1);

  click(bar<QPushButton>("outputDirectoryButton"));
  ASSERT_TRUE(waitIdle());
  ASSERT_EQ(w->output, out) << w->err;

  // The rule a user makes in the rule dialog: a new patient name for every file.
  Rule rename = dicomtest::editRule("set", "00100010", "ANON^ROAD", "rule-1");
  rename.TargetKeyword = "PatientName";
  rename.VR = "PN";
  ASSERT_EQ(dicomcore::Validate(rename), std::nullopt);
  w->rules.push_back(rename);
  // The rules were changed directly, so the test invalidates the workspace and syncs the window
  // itself.
  w->invalidate();
  w->selectPage(workspacePage::rules);
  window->sync();

  // The unreadable file stops the preview with the engine's message; the user moves it away and
  // imports the folder again.
  click(bar<ActionButton>("previewButton"));
  ASSERT_TRUE(waitIdle());
  EXPECT_FALSE(w->preview);
  EXPECT_EQ(w->err, "存在无法解析或不支持的文件，请移除后重新扫描");
  EXPECT_TRUE(part<MessageStrip>("errorStrip")->isVisible());
  // The broken file is moved out of the study folder and dropped from sources, because the final
  // check re-reads every path left in sources.
  std::filesystem::rename(dir.file("study/broken.dcm"), dir.file("broken.dcm"));
  sources.erase("study/broken.dcm");
  drop(dir.file("study"));
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(w->scan) << w->err;
  EXPECT_EQ(w->scan->Unreadable, 0);
  EXPECT_EQ(w->rules.size(), 1u) << "an import keeps the rules";
  EXPECT_EQ(w->output, out) << "and the output folder";

  click(bar<ActionButton>("previewButton"));
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(w->preview) << w->err;
  EXPECT_FALSE(part<MessageStrip>("errorStrip")->isVisible());
  auto* preview = part<PreviewPage>("previewPage");
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return entered(preview); }));
  const QAbstractItemModel* changes = child<QTableView>(preview, "changeTable")->model();
  SearchInput* search = child<SearchInput>(preview, "searchInput");
  EXPECT_EQ(changes->rowCount(), 9);
  EXPECT_EQ(child<QLabel>(preview, "changedFiles")->text(), QStringLiteral("9 个文件将被修改"));
  // Row 0 shows the old patient name in column 1 and the rule's value in column 2.
  EXPECT_EQ(changes->index(0, 1).data().toString(), QStringLiteral("ROAD^PATIENT"));
  EXPECT_EQ(changes->index(0, 2).data().toString(), QStringLiteral("ANON^ROAD"));
  keep(window, "preview");

  QTest::keyClicks(search->input(), QStringLiteral("IM2"));
  // IM2 matches the second slice of each of the three series, so three rows remain.
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes->rowCount() == 3; })) << changes->rowCount();
  click(child<SmallIconButton>(search, "searchClear"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return changes->rowCount() == 9; })) << changes->rowCount();

  click(bar<ActionButton>("writeButton"));
  // The preview is cleared as soon as writing starts, before any waiting.
  EXPECT_FALSE(w->preview) << "gone while the files are written";
  ASSERT_TRUE(waitIdle());
  ASSERT_TRUE(w->result) << w->err;
  auto* results = part<ResultsPage>("resultsPage");
  ASSERT_NE(results, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return entered(results); }));
  const auto resultText = [results](const char* name) { return child<QLabel>(results, name)->text(); };
  EXPECT_EQ(resultText("resultHeading"), QStringLiteral("文件已写入"));
  EXPECT_EQ(resultText("resultCounts"), QStringLiteral("9 个成功 · 0 个跳过 · 0 个失败"));
  EXPECT_EQ(resultText("resultValue1"), QStringLiteral("验证通过"));
  // Only the unit of the duration is checked, since the number changes from run to run.
  EXPECT_TRUE(resultText("resultValue3").endsWith(QStringLiteral(" 秒")));
  keep(window, "results");

  click(child<ActionButton>(results, "showOutputTagsButton"));
  ASSERT_TRUE(waitIdle());
  auto* tags = window->findChild<OutputTagsPage*>();
  ASSERT_NE(tags, nullptr);
  EXPECT_TRUE(tags->isVisible());
  auto* fileChoice = child<QComboBox>(tags, "outputFileChoice");
  auto* image = child<DicomImageView>(tags, "outputImage");
  const QAbstractItemModel* rows = child<QTableView>(tags, "outputTagTable")->model();
  EXPECT_EQ(fileChoice->count(), 9);
  ASSERT_EQ(child<QStackedWidget>(tags, "outputBody")->currentIndex(), 4) << w->outputTags.err;
  EXPECT_TRUE(image->showsImage()) << w->outputTags.image.err;
  // (0010,0010) is the patient name tag, so one row remains, and its column 3 holds the written
  // value.
  QTest::keyClicks(child<SearchInput>(tags, "searchInput")->input(), QStringLiteral("(0010,0010)"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() == 1; })) << rows->rowCount();
  EXPECT_EQ(rows->index(0, 3).data().toString(), QStringLiteral("ANON^ROAD"));
  keep(window, "output-tags");

  // Another output file through the combo box.
  fileChoice->setCurrentIndex(4);
  emit fileChoice->activated(4);
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(w->outputTags.path, w->result->Files[4].OutputPath);
  EXPECT_TRUE(image->showsImage());

  // On disk: every output carries the edit, the report is there, the sources did not change.
  ASSERT_EQ(w->result->Files.size(), 9u);
  for (const auto& file : w->result->Files) {
    auto listing = dicomcore::InspectFile(file.OutputPath);
    ASSERT_TRUE(listing) << file.OutputPath << ": " << listing.error().message;
    bool found = false;
    for (const auto& row : listing->Rows) {
      // found fails the file when the tag is missing entirely, which the value check alone would
      // not catch.
      if (row.Tag == "00100010") {
        found = true;
        EXPECT_EQ(row.Value, "ANON^ROAD") << file.OutputPath;
      }
    }
    EXPECT_TRUE(found) << file.OutputPath;
    // rfind from position 0 is a prefix test: each output path must lie inside the out folder.
    EXPECT_EQ(file.OutputPath.rfind(out + "/", 0), 0u) << file.OutputPath;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(w->result->ReportPath)) << w->result->ReportPath;
  // Every remaining source file is compared byte for byte with what SetUp wrote.
  for (const auto& [relative, bytes] : sources) EXPECT_EQ(dicomtest::readAll(dir.file(relative)), bytes) << relative;

  // Writing the same batch again into the now full folder is refused, nothing is written.
  click(bar<ActionButton>("previewButton"));
  ASSERT_TRUE(waitIdle());
  if (w->preview) {
    click(bar<ActionButton>("writeButton"));
    ASSERT_TRUE(waitIdle());
  }
  EXPECT_FALSE(w->result);
  EXPECT_FALSE(w->preview);
  EXPECT_FALSE(w->err.empty());
  EXPECT_TRUE(part<MessageStrip>("errorStrip")->isVisible());
  EXPECT_FALSE(bar<ActionButton>("writeButton")->isEnabled());
  // Set only when no assertion has returned from road() early; an ASSERT_ inside a helper ends the
  // helper, not the test.
  finished = true;
}

TEST_F(BatchRoad, FromImportToTheWrittenOutputs) {
  road();
  EXPECT_TRUE(finished) << "the road stopped on the way";
}

// What a screen reader is told of the notifications along the road: never one without a text, and
// nothing twice in one go (a message shown and given its text in the same sync is one message).
TEST_F(BatchRoad, TheRoadIsHeardWithoutAnEmptyOrRepeatedNotification) {
  accessibleEvents events;
  // Without an accessibility bridge no notifications are recorded, so the test skips instead of
  // failing on an empty list.
  if (!accessibleEvents::live()) GTEST_SKIP() << "no accessibility bridge on this platform";
  road();
  ASSERT_TRUE(finished) << "the road stopped on the way";
  // The notifications a screen reader received during the whole road, in order.
  const QStringList told = events.notificationsShown();
  EXPECT_FALSE(told.isEmpty());
  EXPECT_FALSE(told.contains(QString())) << told.join('|').toStdString();
  // Each neighbouring pair is compared, so the same text told twice in a row fails, while a repeat
  // later on is allowed.
  for (qsizetype i = 1; i < told.size(); ++i) {
    EXPECT_NE(told[i], told[i - 1]) << "told twice in a row: " << told[i].toStdString();
  }
}

}  // namespace
}  // namespace selvane::ui
