/*
 * Tests the import in two layers. fakeEngine stands in for Scan, CommonTags and InvalidatePreview
 * and records each call. engineFixture runs the workspace's own engine over files written to a
 * temporary folder. Both fixtures pair a manual task runner with a test window whose posted queue
 * runs by hand: settle alternates the two until both are idle, and tests can also deliver a single
 * answer. The cases cover the reset at import start, path normalising and repeat dropping,
 * failures that keep rules and output, imports refused while busy or in a dialog, the open panel,
 * system files queued into the single viewer, and late tag listings dropped after a reset.
 */
#include "workspace/import.h"

#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "dicom_builder.h"
#include "fixture_tags.h"
#include "test_files.h"
#include "test_window.h"

namespace selvane {
namespace {

using testing::scopedEnv;
using testing::testWindow;

// Tags the fixtures write.
using selvane::testing::modalityTag;
using selvane::testing::patientNameTag;
using selvane::testing::studyInstanceUIDTag;

// Stands in for the engine's scan and tag table, recording what it was asked.
struct fakeEngine {
  // scans holds the path list of each Scan call; tagTables holds the scan ID of each CommonTags
  // call.
  std::vector<std::vector<std::string>> scans;
  std::vector<std::string> tagTables;
  int invalidations = 0;
  // One valid file per source, at the source plus /1.dcm. calls() records the scan before it asks
  // for this answer, so the first scan gets ID scan-1.
  std::function<Result<Tree>(const std::vector<std::string>&)> scanAnswer =
      [this](const std::vector<std::string>& paths) {
        Tree files = Tree::array();
        // The file ID is the index before the push: f0, then f1.
        for (const auto& p : paths)
          files.push_back({{"id", "f" + std::to_string(files.size())}, {"path", p + "/1.dcm"}, {"valid", true}});
        return Result<Tree>(Tree{{"scanId", "scan-" + std::to_string(scans.size())},
                                 {"sources", paths},
                                 {"valid", files.size()},
                                 {"files", files}});
      };
  // A single editable row for the patient name tag.
  std::function<Result<Tree>()> tagsAnswer = [] {
    return Result<Tree>(Tree::array({{{"tag", "00100010"}, {"editable", true}}}));
  };

  engineCalls calls() {
    engineCalls c;
    c.Scan = [this](const std::vector<std::string>& paths, bool recursive) -> Result<Tree> {
      // readSourcePaths always asks for a recursive scan.
      EXPECT_TRUE(recursive);
      scans.push_back(paths);
      return scanAnswer(paths);
    };
    c.CommonTags = [this](const std::string& scanID, const std::string& query) {
      EXPECT_EQ(query, "");
      tagTables.push_back(scanID);
      return tagsAnswer();
    };
    // Counts invalidations, so the reset at import start can be checked.
    c.InvalidatePreview = [this] { ++invalidations; };
    return c;
  }
};

// One rule and the output /out are set so tests can check that imports keep them.
struct importFixture {
  fakeEngine engine;
  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<testWindow> window = std::make_shared<testWindow>();
  std::unique_ptr<Workspace> w;
  dicomtest::tempFolder data;

  importFixture() {
    w = NewWorkspace(engine.calls(), tasks);
    w->SetWindow(window);
    w->rules = {Rule{}};
    w->output = "/out";
  }
  // Runs background tasks and posted steps until both are idle.
  void settle() {
    // Both runAll calls return how much they ran. The loop repeats while either did anything,
    // since a posted step can queue a task and a task can post a step.
    while (tasks->runAll() + window->posted.runAll() > 0) {
    }
  }
};

// Must match the suffix import.cpp adds to every import failure.
const char* const failedSuffix = "。请拖入可读取的 DICOM 文件或文件夹。";

// A failed import leaves no scan, no rows and no selection, and keeps the rules and the output.
void expectFailedImportKept(const Workspace& w, std::size_t rules, const std::string& output, const char* name) {
  EXPECT_EQ(w.busy, "") << name;
  EXPECT_FALSE(w.scan) << name;
  EXPECT_TRUE(w.tags.empty()) << name;
  EXPECT_EQ(w.fileIndex, -1) << name;
  EXPECT_EQ(w.rules.size(), rules) << name;
  EXPECT_EQ(w.output, output) << name;
}

// importPaths resets the workspace synchronously; the scan then lands once, and rules and output
// survive.
TEST(Import, FolderImportedOnceWithTheWorkspaceResetMeanwhile) {
  importFixture f;
  Workspace& w = *f.w;
  const std::string folder = f.data.mkdir("Chest");
  // State the import must clear, set so the clearing shows.
  w.scan = workspaceScan{};
  w.preview = workspacePreview{};
  w.result = workspaceResult{};
  w.query = "q";
  w.tagQuery = "t";
  w.fileIndex = 4;
  w.page = workspacePage::preview;
  w.singleViewer = true;
  w.err = "old";
  // Counters recorded so the reset can be shown to have moved them.
  const auto sourceRequest = w.sourceTags.request;
  const auto imageRequest = w.sourceImageRequest;
  const auto outputRequest = w.outputTags.request;
  const auto rulesGeneration = w.rulesList.generation;

  // The empty path and the exact repeat go in the first pass, and the trailing slash collapses in
  // the pass after normalising, so one folder is scanned.
  w.importPaths({folder, "", folder + "/", folder});
  EXPECT_EQ(w.busy, "正在扫描 DICOM 文件");
  EXPECT_EQ(w.err, "");
  EXPECT_FALSE(w.scan);
  EXPECT_FALSE(w.preview);
  EXPECT_FALSE(w.result);
  EXPECT_EQ(w.fileIndex, -1);
  EXPECT_EQ(w.query, "");
  EXPECT_EQ(w.tagQuery, "");
  EXPECT_FALSE(w.singleViewer);
  // invalidate reached the engine's InvalidatePreview exactly once.
  EXPECT_EQ(f.engine.invalidations, 1);
  // Loads in flight for the earlier scan carry the old counters and are dropped when they land.
  EXPECT_NE(w.sourceTags.request, sourceRequest);
  EXPECT_NE(w.sourceImageRequest, imageRequest);
  EXPECT_NE(w.outputTags.request, outputRequest);

  f.settle();
  ASSERT_EQ(f.engine.scans.size(), 1u);
  EXPECT_EQ(f.engine.scans[0], std::vector<std::string>{folder}) << "repeats dropped before and after normalising";
  // Scan IDs come from the default answer, which numbers them from 1.
  EXPECT_EQ(f.engine.tagTables, std::vector<std::string>{"scan-1"});
  EXPECT_EQ(w.busy, "");
  EXPECT_EQ(w.err, "");
  ASSERT_TRUE(w.scan);
  EXPECT_EQ(w.scan->ScanID, "scan-1");
  ASSERT_EQ(w.tags.size(), 1u);
  EXPECT_EQ(w.page, workspacePage::files);
  EXPECT_EQ(w.fileIndex, 0);
  // The title comes from the source folder's name.
  EXPECT_EQ(w.title(), "Chest");
  EXPECT_EQ(w.rules.size(), 1u);
  EXPECT_EQ(w.output, "/out");
  // The rules list generation is unchanged, so the import did not rebuild the rules.
  EXPECT_EQ(w.rulesList.generation, rulesGeneration);
}

TEST(Import, HomeRelativeAndAbsoluteFormsOfOneFolderScanOnce) {
  importFixture f;
  const std::string folder = f.data.mkdir("x");
  // HOME points at the temporary folder, so ~/x names the same folder as the absolute, file URL
  // and quoted forms.
  const scopedEnv home("HOME", f.data.path().c_str());
  f.w->importPaths({"~/x", folder, "file://" + folder, "'~/x'"});
  f.settle();
  ASSERT_EQ(f.engine.scans.size(), 1u);
  EXPECT_EQ(f.engine.scans[0], std::vector<std::string>{folder});
}

// An empty err in a case means the decode message is not fixed, so only the prefix and suffix are
// checked.
TEST(Import, FailuresKeepRulesAndOutputAndSayWhy) {
  struct testCase {
    const char* name;
    std::vector<std::string> paths;
    std::function<void(fakeEngine&)> setUp;
    std::string err;
  };
  const testCase cases[] = {
      {"NUL in the first path",
       {std::string("/a\0b", 4), "/tmp"},
       {},
       "无法导入：第 1 个输入路径无效：文件路径为空或含无效字符" + std::string(failedSuffix)},
      {"other URL second",
       {"/tmp", "smb://server/share"},
       {},
       "无法导入：第 2 个输入路径无效：仅支持本机 DICOM 文件或文件夹" + std::string(failedSuffix)},
      {"nothing found",
       {"/tmp"},
       [](fakeEngine& e) {
         // A Scan error passes through, wrapped in the prefix and suffix.
         e.scanAnswer = [](auto&) { return Result<Tree>(std::unexpected(Error{"未找到 DICOM 文件"})); };
       },
       "无法导入：未找到 DICOM 文件" + std::string(failedSuffix)},
      {"tag table fails",
       {"/tmp"},
       [](fakeEngine& e) {
         e.tagsAnswer = [] { return Result<Tree>(std::unexpected(Error{"请先选择并扫描 DICOM 文件"})); };
       },
       "无法导入：请先选择并扫描 DICOM 文件" + std::string(failedSuffix)},
      {"scan tree undecodable",
       {"/tmp"},
       [](fakeEngine& e) { e.scanAnswer = [](auto&) {
                             // A scan tree that decodeModel rejects.
                             return Result<Tree>(Tree{{"total", "many"}});
                           }; },
       ""},
      {"tag rows undecodable",
       {"/tmp"},
       [](fakeEngine& e) { e.tagsAnswer = [] {
                             // The rows are a single object, not the array the default answer
                             // gives.
                             return Result<Tree>(Tree{{"tag", "x"}});
                           }; },
       ""},
      {"scan without files",
       {"/tmp"},
       [](fakeEngine& e) {
         // A decoded scan with no files takes the nothing-found branch, whose message has no
         // prefix.
         e.scanAnswer = [](auto&) { return Result<Tree>(Tree{{"scanId", "s"}, {"files", Tree::array()}}); };
       },
       "未找到 DICOM 文件。请拖入 DICOM 文件或包含影像的文件夹。"},
  };
  for (const auto& c : cases) {
    importFixture f;
    if (c.setUp) c.setUp(f.engine);
    // A scan set before the import shows whether the failure cleared it.
    f.w->scan = workspaceScan{};
    f.w->importPaths(c.paths);
    f.settle();
    expectFailedImportKept(*f.w, 1, "/out", c.name);
    if (!c.err.empty()) {
      EXPECT_EQ(f.w->err, c.err) << c.name;
    } else {
      EXPECT_TRUE(f.w->err.starts_with("无法导入：") && f.w->err.ends_with(failedSuffix)) << c.name << ": " << f.w->err;
    }
  }
}

// In each case the import is refused before any reset, so the earlier scan and busy label stay as
// they were.
TEST(Import, DroppedWhenItCannotStart) {
  const std::pair<const char*, std::function<void(Workspace&)>> cases[] = {
      {"busy", [](Workspace& w) { w.busy = "正在验证并预览修改"; }},
      {"rule dialog", [](Workspace& w) { w.ruleOpen = true; }},
      {"single edit", [](Workspace& w) { w.singleEdit.mode = singleEditMode::edit; }},
      {"no inspector", [](Workspace& w) { w.inspectSources = nullptr; }},
  };
  for (const auto& [name, change] : cases) {
    importFixture f;
    change(*f.w);
    const std::string busy = f.w->busy;
    f.w->scan = workspaceScan{};
    f.w->importPaths({"/tmp"});
    EXPECT_EQ(f.tasks->pending(), 0u) << name;
    EXPECT_EQ(f.w->busy, busy) << name;
    EXPECT_TRUE(f.w->scan) << name << ": nothing was reset";
    // busy is cleared before settling, to show nothing was queued behind the refusal.
    f.w->busy.clear();
    f.settle();
    EXPECT_TRUE(f.engine.scans.empty()) << name << ": never queued";
  }
  importFixture f;
  f.w->scan = workspaceScan{};
  // When only empty paths are given, nothing is left after repeats are dropped, so the import
  // returns before it resets anything.
  f.w->importPaths({"", ""});
  EXPECT_TRUE(f.w->scan) << "only empty paths change nothing";
  EXPECT_EQ(f.w->busy, "");
}

// Without a window the inspector answers at once, so the error is wrapped and busy is already
// cleared on return.
TEST(Import, WithoutWindowFailsAtOnce) {
  fakeEngine engine;
  auto tasks = std::make_shared<manualTaskRunner>();
  auto w = NewWorkspace(engine.calls(), tasks);
  w->importPaths({"/tmp"});
  EXPECT_EQ(w->busy, "");
  EXPECT_EQ(w->err, std::string("无法导入：导入窗口尚未就绪") + failedSuffix);
  EXPECT_EQ(tasks->pending(), 0u);
}

TEST(Import, EndsTheDemonstration) {
  importFixture f;
  f.w->demo = true;
  f.w->output = "演示输出目录";
  f.w->outputBeforeDemo = "/real/out";
  f.w->importPaths({"/tmp"});
  EXPECT_FALSE(f.w->demo);
  EXPECT_EQ(f.w->output, "/real/out");
  EXPECT_EQ(f.w->outputBeforeDemo, "");
}

// Covers a cancelled panel, a panel error, a chosen folder, and a refusal while a dialog is open.
TEST(Import, OpenPanel) {
  importFixture f;
  Workspace& w = *f.w;
  w.scan = workspaceScan{};

  // An empty selection stands for a cancelled panel.
  f.window->panelAnswer = std::vector<std::string>{};  // cancelled
  w.importSources(true);
  EXPECT_EQ(w.busy, "选择要导入的文件");
  f.settle();
  EXPECT_EQ(w.busy, "");
  EXPECT_EQ(w.err, "");
  EXPECT_TRUE(w.scan) << "a cancelled panel leaves everything as it was";
  ASSERT_EQ(f.window->asked.size(), 1u);
  EXPECT_EQ(f.window->asked[0].title, "选择 DICOM 文件夹");
  EXPECT_TRUE(f.window->asked[0].chooseFolders);
  EXPECT_EQ(f.window->asked[0].buttonLabel, "导入");
  EXPECT_EQ(f.window->asked[0].message, "文件仅在本机读取；批量修改写入独立目录。");
  EXPECT_TRUE(f.window->asked[0].multipleSelection);

  // The panel's error shows as the job's own message, without the import prefix.
  f.window->panelAnswer = std::unexpected(Error{"面板无法打开"});
  w.importSources(false);
  f.settle();
  EXPECT_EQ(w.err, "面板无法打开");
  EXPECT_EQ(f.window->asked[1].title, "选择 DICOM 文件");
  EXPECT_FALSE(f.window->asked[1].chooseFolders);

  const std::string folder = f.data.mkdir("picked");
  f.window->panelAnswer = std::vector<std::string>{folder};
  w.importSources(true);
  // Runs the job, which posts the panel's answer.
  f.tasks->runAll();
  f.window->posted.runNext();  // the panel's answer: the import starts once the label is cleared
  EXPECT_EQ(w.busy, "正在扫描 DICOM 文件");
  f.settle();
  ASSERT_TRUE(w.scan);
  EXPECT_EQ(w.scan->Sources, std::vector<std::string>{folder});

  // With a dialog open, importSources returns before start, so no fourth panel is asked for.
  w.ruleOpen = true;
  w.importSources(true);
  EXPECT_EQ(f.window->asked.size(), 3u) << "no panel while a dialog is open";
}

TEST(Import, QueuedFilesOpenInTheViewerOneAtATime) {
  importFixture f;
  Workspace& w = *f.w;
  const std::string a = f.data.write("a.dcm", "x"), b = f.data.write("b.txt", "x"), c = f.data.write("c.dcm", "x");
  // A .txt path fails as nothing found; any other path gives one file at the path itself.
  f.engine.scanAnswer = [](const std::vector<std::string>& paths) -> Result<Tree> {
    if (paths[0].ends_with(".txt")) return std::unexpected(Error{"未找到 DICOM 文件"});
    return Tree{{"scanId", "s"}, {"sources", paths}, {"files", {{{"id", "f"}, {"path", paths[0]}}}}};
  };
  w.associatedFiles = {a, b};
  w.page = workspacePage::preview;

  // associatedReady is still false, so the queue is left alone.
  w.drainAssociatedFiles();
  EXPECT_EQ(w.associatedFiles.size(), 2u) << "nothing is taken before the window is ready";
  w.associatedReady = true;
  w.ruleOpen = true;
  w.drainAssociatedFiles();
  EXPECT_EQ(w.associatedFiles.size(), 2u) << "nor while a dialog is open";
  w.ruleOpen = false;

  w.drainAssociatedFiles();
  EXPECT_EQ(w.associatedFiles.size(), 1u);
  // The first file's import set busy, so this drain is refused.
  w.drainAssociatedFiles();
  EXPECT_EQ(w.associatedFiles.size(), 1u) << "one file per import";
  f.tasks->runAll();
  // Delivers a's answer, which opens the viewer and drains b.
  f.window->posted.runNext();
  EXPECT_TRUE(w.singleViewer);
  EXPECT_FALSE(w.singleViewerAllTags);
  EXPECT_EQ(w.singleViewerPath, a);
  EXPECT_EQ(w.page, workspacePage::files);
  // The answer drained the queue: b is being imported, and keeps the viewer while it runs.
  EXPECT_TRUE(w.associatedFiles.empty());
  EXPECT_EQ(w.busy, "正在扫描 DICOM 文件");
  EXPECT_TRUE(w.singleViewer);

  // c waits because b's import still holds busy.
  w.associatedFiles.push_back(c);
  w.drainAssociatedFiles();
  EXPECT_EQ(w.associatedFiles.size(), 1u) << "waits while b is scanned";
  f.tasks->runAll();
  // b's answer fails, which turns the viewer off and drains c.
  f.window->posted.runNext();
  EXPECT_FALSE(w.singleViewer) << "a file the scan refuses leaves the viewer";
  EXPECT_TRUE(w.associatedFiles.empty()) << "and the next file is taken after a failure too";
  EXPECT_EQ(w.busy, "正在扫描 DICOM 文件");

  // c's import succeeds, so the viewer opens on it and the earlier error is gone.
  f.settle();
  EXPECT_TRUE(w.singleViewer);
  EXPECT_EQ(w.singleViewerPath, c);
  EXPECT_EQ(w.err, "");
  EXPECT_FALSE(w.pendingSingleViewer);

  // An ordinary import leaves the viewer.
  w.importPaths({f.data.path()});
  // This import did not come from the queue, so it closes the viewer and clears its path.
  EXPECT_FALSE(w.singleViewer);
  EXPECT_EQ(w.singleViewerPath, "");
}

// The workspace over the real engine, stepped by hand: tasks and posted steps run when the test says.
struct engineFixture {
  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<testWindow> window = std::make_shared<testWindow>();
  // No engine calls are passed, so the workspace uses its own engine.
  std::unique_ptr<Workspace> w = NewWorkspace(tasks);
  dicomtest::tempFolder data;
  // The engine reports canonical paths, so expectations are built from the canonical root, not the
  // raw temporary path.
  std::string root = std::filesystem::canonical(data.path()).string();  // what the engine reports

  engineFixture() {
    w->SetWindow(window);
    w->rules = {Rule{}};
    w->output = "/out";
  }
  void settle() {
    while (tasks->runAll() + window->posted.runAll() > 0) {
    }
  }
  // A small valid file of one patient.
  std::string dicom(const std::string& relative, const std::string& patient = "DOE^JANE") {
    // Writes modality CT, the given patient name and a study UID.
    return data.write(relative, dicomtest::fileBuilder()
                                    .text(modalityTag, "CS", "CT")
                                    .text(patientNameTag, "PN", patient)
                                    .text(studyInstanceUIDTag, "UI", "1.2.3")
                                    .build());
  }
  // The paths with their first "@" standing for the temporary folder.
  std::vector<std::string> placed(const std::vector<std::string>& paths) const {
    // Only the first @ in each path is replaced by the temporary folder.
    std::vector<std::string> out;
    for (std::string p : paths) {
      if (const auto at = p.find('@'); at != std::string::npos) p.replace(at, 1, data.path());
      out.push_back(std::move(p));
    }
    return out;
  }
  // Empty when there is no scan.
  std::vector<std::string> scannedPaths() const {
    std::vector<std::string> out;
    if (w->scan) {
      for (const auto& f : w->scan->Files) out.push_back(f.Path);
    }
    return out;
  }
};

// The text file is not a candidate, while the broken .dcm is counted as unreadable: 3 in total, 2
// valid and 1 unreadable.
TEST(ImportWithEngine, FolderBecomesTheScanAndItsTagTable) {
  engineFixture f;
  f.dicom("Chest/a.dcm", "DOE^JANE");
  f.dicom("Chest/series/b.dcm", "ROE^RICHARD");
  f.data.write("Chest/notes.txt", "not an image");
  f.data.write("Chest/broken.dcm", "DICM? no");
  Workspace& w = *f.w;

  w.importPaths({f.data.file("Chest")});
  EXPECT_EQ(w.busy, "正在扫描 DICOM 文件");
  f.settle();
  EXPECT_EQ(w.busy, "");
  EXPECT_EQ(w.err, "");
  ASSERT_TRUE(w.scan);
  EXPECT_FALSE(w.scan->ScanID.empty());
  EXPECT_EQ(w.scan->Sources, std::vector<std::string>{f.root + "/Chest"});
  EXPECT_EQ(w.scan->Total, 3) << "the broken candidate is counted";
  EXPECT_EQ(w.scan->Valid, 2);
  EXPECT_EQ(w.scan->Unreadable, 1);
  EXPECT_EQ(w.scan->Studies, 1);
  ASSERT_EQ(w.scan->Files.size(), 3u);
  const workspaceFile& a = w.scan->Files[0];
  EXPECT_EQ(a.Path, f.root + "/Chest/a.dcm");
  EXPECT_EQ(a.FileName, "a.dcm");
  EXPECT_TRUE(a.Valid);
  EXPECT_EQ(a.PatientName, "DOE^JANE");
  EXPECT_EQ(a.Tags.find("00080060"), "CT");
  EXPECT_FALSE(w.scan->Files[1].Valid) << w.scan->Files[1].Path;
  EXPECT_EQ(w.scan->Files[2].RelativePath, "series/b.dcm");
  EXPECT_EQ(w.title(), "Chest");
  EXPECT_EQ(w.fileIndex, 0);

  // tagByID accepts both the bracketed form and the eight-digit form.
  const workspaceTag* name = w.tagByID("(0010,0010)");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Keyword, "PatientName");
  EXPECT_EQ(name->VR, "PN");
  EXPECT_TRUE(name->Editable);
  EXPECT_EQ(name->Sample, "DOE^JANE");
  EXPECT_NE(w.tagByID("00100020"), nullptr) << "the default rows are listed though no file has them";
  // The engine still answers for this scan ID after the import.
  ASSERT_TRUE(w.engine.CommonTags(w.scan->ScanID, "").has_value()) << "the engine keeps the session";
}

TEST(ImportWithEngine, EveryFormOfOneSourceIsScannedOnce) {
  struct testCase {
    const char* name;
    std::vector<std::string> paths;           // placed in the temporary folder
    std::vector<std::string> sources, files;  // relative to it
  };
  // Relative sources and files are joined to the root by under, and an empty entry stands for the
  // root itself.
  const testCase cases[] = {
      {"repeated text and an empty path", {"@/x", "", "@/x"}, {"x"}, {"x/a.dcm", "x/b.dcm"}},
      {"spellings of one folder", {"@/x", "@/x/", "@/./x", "file://@/x", "'@/x'"}, {"x"}, {"x/a.dcm", "x/b.dcm"}},
      {"home-relative beside absolute", {"~/x", "@/x"}, {"x"}, {"x/a.dcm", "x/b.dcm"}},
      {"home alone", {"~"}, {""}, {"x/a.dcm", "x/b.dcm"}},
      {"a file inside a given folder", {"@/x", "@/x/b.dcm"}, {"x", "x/b.dcm"}, {"x/a.dcm", "x/b.dcm"}},
      {"a link to the folder", {"@/link", "@/x"}, {"x", "x"}, {"x/a.dcm", "x/b.dcm"}},
  };
  for (const auto& c : cases) {
    engineFixture f;
    f.dicom("x/a.dcm");
    f.dicom("x/b.dcm");
    // The link is a distinct source by text, so two sources reach the engine and both are reported
    // as x. Each file is still listed once.
    std::filesystem::create_directory_symlink(f.data.file("x"), f.data.file("link"));
    // HOME points at the temporary folder, so ~ is that folder.
    const testing::scopedEnv home("HOME", f.data.path().c_str());
    auto under = [&](const std::vector<std::string>& relative) {
      std::vector<std::string> out;
      out.reserve(relative.size());
      for (const auto& r : relative) out.push_back(r.empty() ? f.root : f.root + "/" + r);
      return out;
    };
    f.w->importPaths(f.placed(c.paths));
    f.settle();
    EXPECT_EQ(f.w->err, "") << c.name;
    ASSERT_TRUE(f.w->scan) << c.name;
    EXPECT_EQ(f.w->scan->Sources, under(c.sources)) << c.name;
    EXPECT_EQ(f.scannedPaths(), under(c.files)) << c.name;
  }
}

// Every failure follows a good import, and must clear that scan while keeping two rules and the
// output /chosen.
TEST(ImportWithEngine, FailureClearsTheScanKeepsRulesAndOutputAndSaysWhy) {
  const std::string suffix = failedSuffix;
  struct testCase {
    const char* name;
    std::vector<std::string> paths;  // placed in the temporary folder
    std::string err;
  };
  const testCase cases[] = {
      {"no DICOM file", {"@/empty"}, "无法导入：未找到 DICOM 文件" + suffix},
      {"missing path", {"@/good", "@/missing"}, "无法导入：输入路径不可访问" + suffix},
      {"NUL in the second path",
       {"@/good", std::string("@/a\0b", 5)},
       "无法导入：第 2 个输入路径无效：文件路径为空或含无效字符" + suffix},
      {"not a local file URL", {"file://server/share"}, "无法导入：第 1 个输入路径无效：请使用本机文件地址" + suffix},
  };
  for (const auto& c : cases) {
    engineFixture f;
    f.dicom("good/a.dcm");
    f.data.mkdir("empty");
    // A good import first, so the later clearing is visible.
    f.w->importPaths({f.data.file("good")});
    f.settle();
    ASSERT_TRUE(f.w->scan) << c.name;
    f.w->rules.push_back(Rule{});
    f.w->output = "/chosen";
    f.w->importPaths(f.placed(c.paths));
    f.settle();
    EXPECT_EQ(f.w->err, c.err) << c.name;
    expectFailedImportKept(*f.w, 2, "/chosen", c.name);
    EXPECT_EQ(f.w->title(), "DICOM 工作台") << c.name;
  }
}

TEST(ImportWithEngine, WhileBusyTheNewImportIsDroppedNotQueued) {
  engineFixture f;
  f.dicom("first/a.dcm");
  f.dicom("second/b.dcm");
  Workspace& w = *f.w;
  w.importPaths({f.data.file("first")});
  // The first import holds busy, so this one is refused and only one task is queued.
  w.importPaths({f.data.file("second")});
  EXPECT_EQ(f.tasks->pending(), 1u);
  f.settle();
  EXPECT_EQ(f.scannedPaths(), std::vector<std::string>{f.root + "/first/a.dcm"});

  // Busy with a batch job of its own: the import does not even reset the workspace.
  bool applied = false;
  // The job's own busy label refuses the import before it can reset the workspace.
  w.start("正在验证并预览修改", [&]() -> jobAnswer { return {[&](Workspace&) { applied = true; }, std::nullopt}; });
  w.importPaths({f.data.file("second")});
  EXPECT_TRUE(w.scan) << "nothing was reset";
  f.settle();
  EXPECT_TRUE(applied);
  EXPECT_EQ(f.scannedPaths(), std::vector<std::string>{f.root + "/first/a.dcm"}) << "never run after the job";
  EXPECT_EQ(w.busy, "");
}

// How a tag view uses the shared inspector: it takes a request value and drops the answer when the
// counter has moved on by the time it lands (the view's key check is left out, so that only the
// counter decides here).
void loadSourceTags(Workspace& w, const std::string& path) {
  // Each call takes a new counter value; an answer compares its captured value with the current
  // one.
  const std::uint64_t request = ++w.sourceTags.request;
  w.sourceTags.key = path;
  w.sourceTags.loading = true;
  // w is captured by reference; the workspace outlives every settle in the tests.
  w.inspectSource(path, [&w, request](std::optional<TagPreview> listing, std::optional<Error> error) {
    if (w.sourceTags.request != request) return;
    w.sourceTags.loading = false;
    w.sourceTags.err = error ? error->message : "";
    if (listing) w.sourceTags.preview = std::make_shared<const TagPreview>(std::move(*listing));
  });
}

TEST(ImportWithEngine, LateListingAfterTheResetOfANewImportIsDropped) {
  engineFixture f;
  f.dicom("first/a.dcm", "DOE^JANE");
  f.dicom("second/b.dcm", "ROE^RICHARD");
  Workspace& w = *f.w;
  w.importPaths({f.data.file("first")});
  f.settle();
  ASSERT_TRUE(w.scan);
  const std::string first = w.scan->Files[0].Path;

  loadSourceTags(w, first);
  f.settle();
  ASSERT_TRUE(w.sourceTags.preview) << "an answer for the current request is taken";
  EXPECT_EQ(w.sourceTags.preview->Path, first);

  // A second request is put in flight for the same file.
  loadSourceTags(w, first);
  w.importPaths({f.data.file("second")});  // resets the source tags while the listing is in flight
  EXPECT_FALSE(w.sourceTags.preview);
  f.settle();
  // The new import's reset moved the counter, so the listing that landed afterwards is ignored.
  EXPECT_FALSE(w.sourceTags.preview) << "the late listing is dropped";
  EXPECT_FALSE(w.sourceTags.loading);
  ASSERT_TRUE(w.scan);
  EXPECT_EQ(w.scan->Files[0].PatientName, "ROE^RICHARD");
}

TEST(ImportWithEngine, FilesOpenedFromTheSystemWaitForTheWindow) {
  auto tasks = std::make_shared<manualTaskRunner>();
  auto w = NewWorkspace(tasks);
  dicomtest::tempFolder data;
  const std::string root = std::filesystem::canonical(data.path()).string();
  const std::string image =
      data.write("a.dcm", dicomtest::fileBuilder().text(patientNameTag, "PN", "DOE^JANE").build());
  const std::string text = data.write("b.txt", "plain text");

  // Empty paths are ignored outright.
  w->openAssociatedFile("");
  w->openAssociatedFile(text);
  w->openAssociatedFile(image);
  // No window yet: both files wait and no task is queued.
  EXPECT_EQ(w->associatedFiles, (std::deque<std::string>{text, image})) << "empty paths ignored, the rest wait";
  EXPECT_EQ(tasks->pending(), 0u);

  auto window = std::make_shared<testWindow>();
  w->SetWindow(window);
  w->associatedReady = true;
  // c.dcm is never written, so the last queued import fails. The text file, the image and c are
  // taken one import at a time, and the final state comes from c.
  w->openAssociatedFile(data.file("c.dcm"));
  EXPECT_EQ(window->raised, 1) << "the window is brought forward once it exists";
  EXPECT_EQ(w->associatedFiles.size(), 2u) << "one file per import";

  while (tasks->runAll() + window->posted.runAll() > 0) {
  }
  EXPECT_TRUE(w->associatedFiles.empty());
  // The last error wins, and its failure clears the scan and closes the viewer.
  EXPECT_EQ(w->err, "无法导入：输入路径不可访问" + std::string(failedSuffix)) << "the last file is missing";
  EXPECT_FALSE(w->singleViewer);
  EXPECT_FALSE(w->scan);

  // The image imports again on its own and opens in the viewer at its canonical path.
  w->openAssociatedFile(image);
  while (tasks->runAll() + window->posted.runAll() > 0) {
  }
  EXPECT_EQ(w->err, "");
  EXPECT_TRUE(w->singleViewer);
  EXPECT_EQ(w->singleViewerPath, root + "/a.dcm");
}

TEST(Import, ReadSourcePathsWithoutAnEngineFails) {
  // Empty engine calls fail the engine check.
  const auto answer = readSourcePaths(engineCalls{}, {"/tmp"});
  EXPECT_TRUE(answer.error.has_value());
  EXPECT_FALSE(answer.scan);
}

}  // namespace
}  // namespace selvane
