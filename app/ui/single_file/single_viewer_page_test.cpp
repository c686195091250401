/*
 * Drives the single-file viewer through the real window. One test scans an actual DICOM file
 * handed over as an open-file request. The others build a two-file scan whose tag and frame
 * requests are held, so the test answers each one itself. Helpers find the page, its named
 * widgets, the tag list's model and the viewer's top bar by object name; settle() runs between
 * each change and its checks. Together the tests cover the common and all-tags lists with search
 * and footer counts, the large image dialog, the refresh and folder buttons, the guards that
 * enable controls, leaving the viewer, and accessible names.
 */
#include "ui/single_file/single_viewer_page.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMargins>
#include <QObject>
#include <QRectF>
#include <QScrollBar>
#include <QSize>
#include <QString>
#include <QStringLiteral>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "ct_study.h"
#include "dicom_builder.h"
#include "fake_inspectors.h"
#include "find_child.h"
#include "test_files.h"
#include "test_window.h"
#include "ui/image/dicom_image_view.h"
#include "ui/image/large_image_area.h"
#include "ui/image/large_image_dialog.h"
#include "ui/single_file/single_file_edit_button.h"
#include "ui/single_file/single_viewer_topbar.h"
#include "ui/tags/tag_list_model.h"
#include "ui/widgets/action_button.h"
#include "ui/widgets/display_text.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/message_strip.h"
#include "ui/widgets/search_input.h"
#include "ui/widgets/small_icon_button.h"
#include "ui/window/dialog_overlay.h"
#include "window_test.h"
#include "workspace/engine_types.h"
#include "workspace/records.h"
#include "workspace/single_file_viewer.h"
#include "workspace/source_preview.h"
#include "workspace/workspace.h"

namespace selvane::ui {
namespace {

using selvane::testing::child;
using selvane::testing::fileOf;
using selvane::testing::heldImageRequests;
using selvane::testing::heldTagRequests;

// Tag is the last eight characters of the path. For example, "00081115/0/00100010" gets tag
// "00100010". The path must therefore hold at least eight characters, or substr throws.
TagValue tagRow(std::string path, std::string keyword, std::string value = "v", int depth = 0) {
  TagValue row;
  row.Tag = path.substr(path.size() - 8);
  row.Path = std::move(path);
  row.Keyword = std::move(keyword);
  row.VR = "LO";
  row.Value = std::move(value);
  row.Depth = depth;
  return row;
}

// The window over a workspace in its real form, open-file requests taken.
class SingleViewerTest : public windowTest {
 protected:
  void SetUp() override {
    windowTest::SetUp();
    w->associatedReady = true;
    openWindow();
  }
  // The viewer over two files whose tags and frames the test answers itself.
  void fakeViewer() {
    // Binding both inspectors to held request lists means no file is read. Each tag or frame
    // request waits until the test answers it.
    w->inspectSource = tagRequests.bind();
    w->inspectImage = imageRequests.bind();
    w->scan = workspaceScan{};
    w->scan->ScanID = "scan-1";
    // Two files are scanned. The viewer path names the second, which carries its own patient ID
    // and a size of 3 MiB.
    w->scan->Files = {fileOf("f1", "IM0001.dcm"), fileOf("f2", "IM0002.dcm")};
    w->scan->Files[1].PatientID = "P-7";
    w->scan->Files[1].Size = 3 * 1024 * 1024;
    w->singleViewer = true;
    w->singleViewerPath = "/data/study/IM0002.dcm";
    settle();
  }
  // Answers the newest held tag request with a listing for that request's path, so at least one
  // request must be held.
  void answerTags(std::vector<TagValue> rows) {
    TagPreview listing;
    listing.Path = tagRequests.held.back().path;
    listing.Rows = std::move(rows);
    tagRequests.answer(tagRequests.size() - 1, std::move(listing), std::nullopt);
    settle();
  }
  SingleViewerPage* page() const { return window->findChild<SingleViewerPage*>(); }
  // The page's widgets by the names it gives them.
  template <class T = QWidget>
  T* part(const char* objectName) const {
    return child<T>(page(), objectName);
  }
  // The tag list's parts.
  QListView* tagView() const { return child<QListView>(page(), "tagListView"); }
  // qobject_cast yields null if the view's model is not a TagListModel.
  const TagListModel* listed() const { return qobject_cast<const TagListModel*>(tagView()->model()); }
  QLabel* tagLine(const char* name) const { return child<QLabel>(page(), name); }
  // Paths of the rows the list currently shows, in shown order, after any filtering.
  std::vector<std::string> shownPaths() const {
    std::vector<std::string> out;
    for (int i = 0; i < listed()->rowCount(); ++i) out.push_back(listed()->row(i)->Path);
    return out;
  }
  std::vector<std::string> shownKeywords() const {
    std::vector<std::string> out;
    for (int i = 0; i < listed()->rowCount(); ++i) out.push_back(listed()->row(i)->Keyword);
    return out;
  }
  DialogOverlay* largeImage() const { return child<DialogOverlay>(window.get(), "largeImageOverlay"); }
  // A widget of the viewer's own top bar.
  template <class T>
  T* topbar(const char* objectName) const {
    // Looks up the viewer's own top bar by name first, then the named widget inside it.
    return child<T>(child<SingleViewerTopbar>(window.get(), "singleViewerTopbar"), objectName);
  }

  dicomtest::tempFolder dir;
  heldTagRequests tagRequests;
  heldImageRequests imageRequests;
};

// What a second start hands over reaches the running window as an open-file request: the real
// engine scans it and the window shows it in the viewer, its frame and its common tags.
TEST_F(SingleViewerTest, AHandedOverFileShowsInTheViewerOfTheRunningWindow) {
  const std::string path = dir.write("study/IM0007.dcm", selvane::testing::ctSlice(7, 192));
  // The file written just before is opened as a real request. The engine scans it, and the checks
  // below expect the viewer and not the batch layout.
  w->openAssociatedFile(path);
  settle();
  ASSERT_TRUE(w->singleViewer) << w->err;
  // The running window is raised exactly once for the request.
  EXPECT_EQ(win->raised, 1);
  EXPECT_TRUE(page()->isVisible());
  EXPECT_TRUE(child<SingleViewerTopbar>(window.get(), "singleViewerTopbar")->isVisible());
  EXPECT_FALSE(child<QWidget>(window.get(), "topbar")->isVisible());
  EXPECT_FALSE(child<QWidget>(window.get(), "tabs")->isVisible());
  EXPECT_FALSE(child<QWidget>(window.get(), "sidebar")->isVisible());
  EXPECT_FALSE(child<QWidget>(window.get(), "batchBar")->isVisible());

  EXPECT_EQ(part<ElidedLabel>("fileName")->fullText(), QStringLiteral("IM0007.dcm"));
  EXPECT_EQ(part<ElidedLabel>("fileName")->toolTip(), QStringLiteral("IM0007.dcm"));
  EXPECT_EQ(part<ElidedLabel>("filePath")->fullText(), text(w->scan->Files[0].Path));
  EXPECT_EQ(part<QLabel>("modalityValue")->text(), QStringLiteral("CT"));
  EXPECT_EQ(part<QLabel>("fileSizeValue")->text(), text(readableBytes(w->scan->Files[0].Size)));
  EXPECT_EQ(part<QLabel>("patientIDValue")->text(), QStringLiteral("P-00042"));
  EXPECT_EQ(part<QLabel>("seriesDescriptionValue")->text(), QStringLiteral("Thorax 1.0 mm"));
  EXPECT_TRUE(part<DicomImageView>("image")->showsImage()) << part<DicomImageView>("image")->shownText().toStdString();
  EXPECT_TRUE(part<ActionButton>("largeImageButton")->isEnabled());
  EXPECT_TRUE(topbar<SingleFileEditButton>("editButton")->isVisible());
  EXPECT_TRUE(topbar<SingleFileEditButton>("editButton")->isEnabled());

  // The common tags of the file in the list's order, although the file holds them in tag order.
  const std::vector<std::string> expected = {
      "PatientName",      "PatientID",         "Modality", "StudyDescription", "SeriesDescription", "InstanceNumber",
      "StudyInstanceUID", "SeriesInstanceUID", "Rows",     "Columns",          "WindowCenter",      "WindowWidth",
      "TransferSyntaxUID"};
  EXPECT_EQ(shownKeywords(), expected);
  ASSERT_FALSE(shownPaths().empty());
  EXPECT_EQ(shownPaths().front(), "00100010");
  EXPECT_EQ(shownPaths().back(), "00020010");
  // The footer is built from the shown count, the common count and the count of every row read.
  EXPECT_EQ(tagLine("tagListFooter")->text(),
            text(commonTagListFooter(expected.size(), expected.size(), w->sourceTags.preview->Rows.size())));

  // The large image: only with a bitmap, closed by its button, the backdrop and Escape.
  QTest::mouseClick(part<ActionButton>("largeImageButton"), Qt::LeftButton);
  settle();
  ASSERT_TRUE(largeImage()->isVisible());
  EXPECT_EQ(child<QFrame>(largeImage(), "largeImagePanel")->size(), QSize(920, 700));
  auto* dialog = static_cast<LargeImageDialog*>(largeImage()->content());
  auto* area = child<LargeImageArea>(dialog, "largeImageArea");
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(area->showsImage());
  const QRectF fitted = area->imageRect();
  EXPECT_NEAR(fitted.width(), fitted.height(), 1.0) << "a square frame stays square";
  EXPECT_NEAR(fitted.height(), area->height(), 1.0);
  EXPECT_NEAR(fitted.center().x(), area->width() / 2.0, 1.0);

  QDir().mkpath(QStringLiteral(SELVANE_ARTIFACTS));
  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/single-viewer-large-image.png")));

  QTest::keyClick(largeImage(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(w->singleImageOpen);
  EXPECT_FALSE(largeImage()->isVisible());
  ASSERT_NE(child<SmallIconButton>(dialog, "largeImageClose"), nullptr);
  // The unary plus turns each captureless lambda into a function pointer, so both closers share
  // one type in the list. One clicks the backdrop at (4, 4), the other the close button.
  for (const auto close : {+[](DialogOverlay*o, LargeImageDialog*) {
                             QTest::mouseClick(o, Qt::LeftButton, {}, {4, 4});
                           },
                           +[](DialogOverlay*, LargeImageDialog*d) {
                             QTest::mouseClick(child<SmallIconButton>(d, "largeImageClose"), Qt::LeftButton);
                           }}) {
    // The dialog is reopened before each closer is tried.
    QTest::mouseClick(part<ActionButton>("largeImageButton"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(largeImage()->isVisible());
    close(largeImage(), dialog);
    settle();
    EXPECT_FALSE(w->singleImageOpen);
    EXPECT_FALSE(largeImage()->isVisible());
  }

  EXPECT_TRUE(window->grab().save(QStringLiteral(SELVANE_ARTIFACTS "/single-viewer-ct.png")));
}

TEST_F(SingleViewerTest, CommonAndAllTags) {
  fakeViewer();
  // Opening the viewer sends exactly one tag request, for the viewed file's path.
  ASSERT_EQ(tagRequests.size(), 1u);
  EXPECT_EQ(tagRequests.held[0].path, "/data/study/IM0002.dcm");
  // In file order, with PatientName also inside a sequence, and many rows of no common tag.
  std::vector<TagValue> rows = {
      tagRow("00020010", "TransferSyntaxUID"),
      tagRow("00080060", "Modality", "CT"),
      tagRow("00081115", "ReferencedSeriesSequence", ""),
      tagRow("00081115/0/00100010", "PatientName", "NESTED", 1),
      tagRow("00100010", "PatientName", "TOP"),
      tagRow("00100020", "PatientID", "P-7"),
  };
  // These add 200 private rows with paths from "00191000" up to "001910c7". With the six rows
  // above, the file holds 206 rows.
  for (int i = 0; i < 200; ++i)
    rows.push_back(tagRow("0019" + QString::number(0x1000 + i, 16).toStdString(), "Private"));
  answerTags(rows);

  // The common view keeps four rows, in the common list's order. The nested PatientName and the
  // sequence row are left out, and the top-level PatientName is the one kept, as its value "TOP"
  // shows.
  EXPECT_EQ(shownPaths(), (std::vector<std::string>{"00100010", "00100020", "00080060", "00020010"}));
  EXPECT_EQ(listed()->row(0)->Value, "TOP");
  EXPECT_EQ(tagLine("tagListFooter")->text(), QStringLiteral("常用标签 4 / 4 · 全部 206 个 Tag"));
  EXPECT_EQ(part<QLabel>("tagsTitle")->text(), QStringLiteral("常用标签"));
  EXPECT_EQ(part<ActionButton>("singleTagToggle")->text(), QStringLiteral("显示全部标签"));
  EXPECT_EQ(part<SearchInput>("searchInput")->input()->placeholderText(),
            QStringLiteral("搜索常用标签的编号、关键词或值"));
  // Nothing moved: the list keeps the rows it filtered (no refilter, no reset on every sync).
  const TagValue* first = listed()->row(0);
  settle();
  EXPECT_EQ(listed()->row(0), first);

  // A search narrows the common rows; the footer counts them against the common and all rows.
  QTest::keyClicks(part<SearchInput>("searchInput")->input(), QStringLiteral("patient"));
  settle();
  EXPECT_EQ(shownPaths(), (std::vector<std::string>{"00100010", "00100020"}));
  EXPECT_EQ(tagLine("tagListFooter")->text(), QStringLiteral("常用标签 2 / 4 · 全部 206 个 Tag"));

  // All tags: the search stays and the nested row joins.
  QTest::mouseClick(part<ActionButton>("singleTagToggle"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(w->singleViewerAllTags);
  EXPECT_EQ(part<SearchInput>("searchInput")->input()->text(), QStringLiteral("patient"));
  EXPECT_EQ(shownPaths(), (std::vector<std::string>{"00081115/0/00100010", "00100010", "00100020"}));
  EXPECT_EQ(part<QLabel>("tagsTitle")->text(), QStringLiteral("全部标签"));
  EXPECT_EQ(part<ActionButton>("singleTagToggle")->text(), QStringLiteral("仅显示常用标签"));
  EXPECT_EQ(part<ActionButton>("singleTagToggle")->accessibleName(), QStringLiteral("仅显示常用标签"));
  EXPECT_EQ(part<SearchInput>("searchInput")->input()->placeholderText(),
            QStringLiteral("搜索全部标签的编号、关键词或值"));
  EXPECT_EQ(tagLine("tagListFooter")->text(), QStringLiteral("3 / 206 个 Tag · 实际文件 · 含数值与 Sequence"));

  // Scrolled down and a row selected in all tags: a switch there and back starts at the top, no selection.
  child<SmallIconButton>(part<SearchInput>("searchInput"), "searchClear")->click();
  settle();
  ASSERT_EQ(listed()->rowCount(), 206);
  tagView()->setCurrentIndex(listed()->index(150));
  tagView()->scrollTo(listed()->index(150));
  ASSERT_GT(tagView()->verticalScrollBar()->value(), 0);
  QTest::mouseClick(part<ActionButton>("singleTagToggle"), Qt::LeftButton);
  settle();
  EXPECT_EQ(listed()->rowCount(), 4);
  QTest::mouseClick(part<ActionButton>("singleTagToggle"), Qt::LeftButton);
  settle();
  EXPECT_EQ(listed()->rowCount(), 206);
  EXPECT_EQ(tagView()->verticalScrollBar()->value(), 0);
  EXPECT_FALSE(tagView()->currentIndex().isValid());

  // A screen reader finds the rows through the list.
  QAccessibleInterface* view = QAccessible::queryAccessibleInterface(tagView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->text(QAccessible::Name), QStringLiteral("Tag 原始值"));
  ASSERT_GE(view->childCount(), 1);
  EXPECT_TRUE(view->child(0)->text(QAccessible::Name).contains(QStringLiteral("TransferSyntaxUID")));
}

// None of the three rows is a top-level common tag, since the nested PatientName does not count.
// The common view is therefore empty with its own hint, and all tags show the three rows.
TEST_F(SingleViewerTest, AFileWithoutCommonTagsShowsTheHintAndAllTagsShowEveryRow) {
  fakeViewer();
  answerTags({tagRow("00090010", "Unknown"), tagRow("00191001", "Private"),
              tagRow("00081115/0/00100010", "PatientName", "NESTED", 1)});
  EXPECT_EQ(listed()->rowCount(), 0);
  EXPECT_TRUE(tagLine("tagListEmpty")->isVisible());
  EXPECT_EQ(tagLine("tagListEmpty")->text(), QString::fromUtf8(tagsCommonNoMatchText));
  EXPECT_EQ(tagLine("tagListFooter")->text(), QStringLiteral("常用标签 0 / 0 · 全部 3 个 Tag"));
  QTest::mouseClick(part<ActionButton>("singleTagToggle"), Qt::LeftButton);
  settle();
  EXPECT_EQ(listed()->rowCount(), 3);
  QTest::keyClicks(part<SearchInput>("searchInput")->input(), QStringLiteral("nothing like it"));
  settle();
  // A search with no match in all tags shows the general no-match text instead of the common hint.
  EXPECT_EQ(tagLine("tagListEmpty")->text(), QString::fromUtf8(tagsNoMatchText));
}

TEST_F(SingleViewerTest, TheLargeImageWaitsForABitmapAndTheRefreshForTheTags) {
  fakeViewer();
  // Loading: the tags and the frame.
  EXPECT_FALSE(part<SmallIconButton>("refreshButton")->isEnabled());
  EXPECT_FALSE(part<ActionButton>("largeImageButton")->isEnabled());
  // Setting the flag directly still opens no dialog without a bitmap.
  w->singleImageOpen = true;  // however the flag came to be set, no dialog without a bitmap
  settle();
  EXPECT_FALSE(largeImage()->isVisible());
  w->singleImageOpen = false;

  // Answering the tags enables the refresh. Only then is the single frame request held.
  answerTags({tagRow("00100010", "PatientName")});
  EXPECT_TRUE(part<SmallIconButton>("refreshButton")->isEnabled());
  ASSERT_EQ(imageRequests.size(), 1u);
  // A failed frame leaves the large image disabled. The view shows the error text, and the tags
  // stay listed.
  imageRequests.answer(0, nullptr, Error{"快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"});
  settle();
  EXPECT_FALSE(part<ActionButton>("largeImageButton")->isEnabled());
  EXPECT_EQ(part<DicomImageView>("image")->shownText(),
            QStringLiteral("快速图像预览暂只支持 MONOCHROME 灰度图像；仍可查看标签"));
  EXPECT_EQ(listed()->rowCount(), 1) << "the tags still show";
  // Clicking the disabled button leaves singleImageOpen false.
  QTest::mouseClick(part<ActionButton>("largeImageButton"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(w->singleImageOpen);

  // A re-read asks again for the tags, then the frame; this time the frame comes.
  QTest::mouseClick(part<SmallIconButton>("refreshButton"), Qt::LeftButton);
  settle();
  ASSERT_EQ(tagRequests.size(), 2u);
  EXPECT_FALSE(part<SmallIconButton>("refreshButton")->isEnabled());
  answerTags({tagRow("00100010", "PatientName")});
  ASSERT_EQ(imageRequests.size(), 2u);
  // A 40×20 picture should fit at a width-to-height ratio near 2.0.
  imageRequests.answer(1, selvane::testing::toolkitPicture(40, 20), std::nullopt);
  settle();
  ASSERT_TRUE(part<ActionButton>("largeImageButton")->isEnabled());
  QTest::mouseClick(part<ActionButton>("largeImageButton"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(largeImage()->isVisible());
  const auto* area = child<LargeImageArea>(largeImage()->content(), "largeImageArea");
  ASSERT_NE(area, nullptr);
  const QRectF fitted = area->imageRect();
  EXPECT_NEAR(fitted.width() / fitted.height(), 2.0, 0.02) << "proportions kept";
}

TEST_F(SingleViewerTest, GuardsOfTheBarAndThePage) {
  fakeViewer();
  answerTags({tagRow("00100010", "PatientName")});
  SingleViewerTopbar* bar = child<SingleViewerTopbar>(window.get(), "singleViewerTopbar");
  EXPECT_EQ(bar->layout()->contentsMargins(), QMargins(100, 0, 28, 0));
  EXPECT_EQ(bar->height(), 54);
  EXPECT_EQ(child<QLabel>(bar, "appIcon")->size(), QSize(27, 27));
  // Each case records the expected state of the batch button, the folder button, whether refresh
  // is shown, and whether it is enabled.
  struct guardCase {
    const char* why;
    std::function<void(Workspace&)> set;
    bool batch, folder, refreshShown, refresh;
  };
  const std::vector<guardCase> cases = {
      {"idle", [](Workspace&) {}, true, true, true, true},
      {"a job runs", [](Workspace& s) { s.busy = "正在扫描 DICOM 文件"; }, false, false, true, true},
      {"an edit is open", [](Workspace& s) { s.singleEdit.mode = singleEditMode::edit; }, false, true, true, false},
      {"the demonstration", [](Workspace& s) { s.demo = true; }, true, true, false, false},
  };
  // The control's own state: while an edit is open the window disables the whole row under it.
  const auto enabled = [this](QWidget* control) {
    return control->isEnabledTo(child<QWidget>(window.get(), "dropRow"));
  };
  for (const auto& c : cases) {
    c.set(*w);
    window->sync();
    EXPECT_EQ(enabled(child<ActionButton>(bar, "batchButton")), c.batch) << c.why;
    EXPECT_EQ(enabled(part<ActionButton>("folderButton")), c.folder) << c.why;
    EXPECT_EQ(part<SmallIconButton>("refreshButton")->isVisibleTo(page()), c.refreshShown) << c.why;
    EXPECT_EQ(enabled(part<SmallIconButton>("refreshButton")), c.refresh) << c.why;
    // Every field a case may set is reset after it, so no case leaks into the next.
    w->busy.clear();
    w->singleEdit.mode = singleEditMode::none;
    w->demo = false;
  }
  window->sync();

  // "进入批量工作台" ends on the files page.
  w->page = workspacePage::rules;
  QTest::mouseClick(child<ActionButton>(bar, "batchButton"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(w->singleViewer);
  EXPECT_EQ(w->page, workspacePage::files);
  EXPECT_TRUE(child<QWidget>(window.get(), "filesPage")->isVisible());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_TRUE(child<QWidget>(window.get(), "sidebar")->isVisible());
}

TEST_F(SingleViewerTest, TheFolderButtonOpensTheFileFolderOrSaysWhyNot) {
  std::vector<std::string> asked;
  // The answer is captured by reference, so the opener returns whatever answer holds at call time.
  std::optional<Error> answer = Error{"没有可打开文件夹的程序"};
  w->openOutputPath = [&](const std::string& folder) {
    asked.push_back(folder);
    return answer;
  };
  fakeViewer();
  QTest::mouseClick(part<ActionButton>("folderButton"), Qt::LeftButton);
  settle();
  // The opener is asked for the folder that holds the viewed file, not the file itself.
  EXPECT_EQ(asked, std::vector<std::string>{"/data/study"});
  EXPECT_TRUE(child<MessageStrip>(window.get(), "errorStrip")->isVisible());
  EXPECT_EQ(child<MessageStrip>(window.get(), "errorStrip")->text(),
            QStringLiteral("无法打开文件位置：没有可打开文件夹的程序"));
}

TEST_F(SingleViewerTest, WithoutAFileTheViewerGivesWayToTheFilesPage) {
  fakeViewer();
  // Emptying the scan's files leaves the viewer without a file. The next sync returns to the files
  // page and sets no error.
  w->scan->Files.clear();
  settle();
  EXPECT_FALSE(w->singleViewer);
  EXPECT_EQ(w->page, workspacePage::files);
  EXPECT_TRUE(child<QWidget>(window.get(), "filesPage")->isVisible());
  EXPECT_TRUE(w->err.empty());
}

TEST_F(SingleViewerTest, AScreenReaderFindsTheLabels) {
  fakeViewer();
  // The frame is answered with a bitmap, so setting singleImageOpen afterwards opens the dialog
  // whose controls are checked.
  imageRequests.answer(0, selvane::testing::pictureOf(8, 8), std::nullopt);
  settle();
  w->singleImageOpen = true;
  settle();
  auto* dialog = static_cast<LargeImageDialog*>(largeImage()->content());
  // The file name and patient ID values are read back as accessible names. They come from the
  // second scanned file.
  const std::vector<std::pair<QObject*, QString>> labelled = {
      {topbar<QLabel>("appIcon"), QStringLiteral("Selvane 图标")},
      {topbar<SingleFileEditButton>("editButton"), QStringLiteral("修改此文件")},
      {topbar<ActionButton>("batchButton"), QStringLiteral("进入批量工作台")},
      {part<ActionButton>("folderButton"), QStringLiteral("打开所在位置")},
      {part<QFrame>("singleImageCard"), QStringLiteral("单文件图像区域")},
      {part<ActionButton>("largeImageButton"), QStringLiteral("打开大图")},
      {part<DicomImageView>("image"), QStringLiteral("DICOM 首帧图像")},
      {part<QFrame>("singleSummaryCard"), QStringLiteral("单文件文件摘要")},
      {part<QFrame>("singleTagArea"), QStringLiteral("单文件 Tag 区域")},
      {part<SmallIconButton>("refreshButton"), QStringLiteral("重新读取 Tag")},
      {part<SearchInput>("searchInput")->input(), QStringLiteral("搜索 Tag 或值")},
      {part<ElidedLabel>("fileName"), QStringLiteral("IM0002.dcm")},
      {part<QLabel>("patientIDValue"), QStringLiteral("P-7")},
      {child<SmallIconButton>(dialog, "largeImageClose"), QStringLiteral("关闭图像预览")},
      {child<LargeImageArea>(dialog, "largeImageArea"), QStringLiteral("DICOM 首帧图像")},
  };
  for (const auto& [object, name] : labelled) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(object);
    ASSERT_NE(read, nullptr) << name.toStdString();
    EXPECT_EQ(read->text(QAccessible::Name), name);
  }
}

}  // namespace
}  // namespace selvane::ui
