/*
 * Tests drive the single-file editor through a workspace whose open, save and destination-pick
 * operations are fakes that keep their completions, so each test decides when and how an operation
 * answers and then checks the edit state that results. The dialog helpers (size, title, footer,
 * search, guards) are checked as plain functions of a hand-built or fake-driven
 * singleFileEditState. A second group uses the real engine and a temporary folder to check that
 * saving writes the file, keeps a backup, re-scans and reselects as the state reports. editFixture
 * replaces the three operations after NewWorkspace and counts preview invalidations; engineFixture
 * runs queued tasks and posted window work until both are empty.
 */
#include "workspace/single_file_editor.h"

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "batch_files.h"
#include "test_files.h"
#include "test_window.h"
#include "workspace/single_file_viewer.h"

namespace selvane {
namespace {

using testing::testWindow;

// Builds a field with VR LO and multiplicity "1"; a read-only field also gets a refusal reason and
// an editable one an empty reason, so the one flag sets both members.
SingleFileEditField field(std::string tag, std::string keyword, std::string value, bool editable = true) {
  return SingleFileEditField{
      std::move(tag), std::move(keyword), "LO", "1", std::move(value), editable, editable ? "" : "序列不可编辑"};
}

// The default path differs from the "/opened/..." paths the tests begin with, so a test can tell
// the path the engine resolved (sent as SourcePath) from the path the user opened (given to the
// picker and used to reselect).
SingleFileEditSnapshot snapshotOf(std::string path = "/resolved/a.dcm") {
  SingleFileEditSnapshot s;
  s.Path = std::move(path);
  s.SourceHash = "hash";
  // Two editable fields and one read-only sequence: selecting the third must fail, and footers
  // count three fields.
  s.Fields = {field("00100010", "PatientName", "DOE^JANE"), field("00100020", "PatientID", "A1"),
              field("00081115", "ReferencedSeriesSequence", "(序列)", false)};
  return s;
}

// Only Path is set, which is all that reselection and the viewer's file lookup compare.
workspaceFile fileAt(std::string path) {
  workspaceFile file;
  file.Path = std::move(path);
  return file;
}

// A workspace whose opener, saver and picker are fakes that hold their completions for the test.
struct editFixture {
  // A manual runner runs nothing until a test asks, so with the fakes below no engine work happens
  // in these tests.
  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<testWindow> window = std::make_shared<testWindow>();
  std::unique_ptr<Workspace> w;
  // Counts InvalidatePreview calls; the save tests expect exactly one per committed save and none
  // otherwise.
  int invalidations = 0;
  // opened, saved and picked hold the last completion each fake received; calling one answers the
  // pending operation. A later begin or save overwrites it, so a test that needs an earlier
  // completion moves it out first.
  std::function<void(std::optional<SingleFileEditSnapshot>, std::optional<Error>)> opened;
  // Every save request is recorded, so a test can check both what was sent and that a refused or
  // repeated save sent nothing.
  std::vector<SingleFileSaveRequest> saves;
  std::function<void(std::optional<SingleFileSaveResult>, std::optional<Error>)> saved;
  std::vector<std::string> picks;
  std::function<void(std::string, std::optional<Error>)> picked;

  editFixture() {
    engineCalls calls;
    calls.InvalidatePreview = [this] { ++invalidations; };
    // Refuses only the literal "bad", with a fixed message, so selectedValueError, stageValue and
    // canMoveToSaveChoice can be checked against one known refusal.
    calls.ValidateSingleFileValue = [](const SingleFileEditSnapshot&, const std::string&,
                                       const std::string& value) -> std::optional<Error> {
      if (value == "bad") return Error{"值无效"};
      return std::nullopt;
    };
    w = NewWorkspace(calls, tasks);
    w->SetWindow(window);
    // Assigned after NewWorkspace, so these replace whatever it bound and no window or engine work
    // is started.
    w->openSingleFile = [this](const std::string&, auto done) { opened = std::move(done); };
    w->saveSingleFile = [this](SingleFileSaveRequest request, auto done) {
      saves.push_back(std::move(request));
      saved = std::move(done);
    };
    w->chooseSingleDestination = [this](std::string path, auto done) {
      picks.push_back(std::move(path));
      picked = std::move(done);
    };
  }
  // An edit of /opened/a.dcm with its snapshot in and PatientName staged as NEW.
  void staged() {
    beginSingleFileEdit(*w, "/opened/a.dcm");
    opened(snapshotOf(), std::nullopt);
    selectSingleField(*w, "00100010");
    setSingleValue(*w, "NEW");
    // An ASSERT failing inside this helper returns only from the helper, not from the calling
    // test.
    ASSERT_TRUE(stageValue(*w));
    // With a value staged, moving to the save choice must reach save mode; every test built on
    // this helper starts there.
    moveToSaveChoice(*w);
    ASSERT_EQ(w->singleEdit.mode, singleEditMode::save);
  }
};

// Covers a normal load, a snapshot that arrives after its edit was closed, and an answer with
// neither snapshot nor error.
TEST(SingleFileEdit, BeginLoadsTheSnapshotAndDropsALateOne) {
  editFixture f;
  beginSingleFileEdit(*f.w, "/opened/a.dcm");
  EXPECT_EQ(f.w->singleEdit.mode, singleEditMode::edit);
  EXPECT_TRUE(f.w->singleEdit.loading);
  f.opened(snapshotOf(), std::nullopt);
  EXPECT_FALSE(f.w->singleEdit.loading);
  ASSERT_TRUE(f.w->singleEdit.snapshot);

  // Nothing is staged, so this close ends the edit at once; otherwise the next begin would be
  // refused by its guard.
  closeSingleFileEdit(*f.w);
  beginSingleFileEdit(*f.w, "/opened/b.dcm");
  // Kept aside because the next begin would overwrite opened; it is answered only after the edit
  // it belongs to was closed.
  auto first = std::move(f.opened);
  closeSingleFileEdit(*f.w);
  EXPECT_FALSE(f.w->singleEdit.active()) << "closing while loading closes at once";
  first(snapshotOf(), std::nullopt);
  EXPECT_FALSE(f.w->singleEdit.active());
  EXPECT_FALSE(f.w->singleEdit.snapshot) << "the late snapshot is dropped";

  beginSingleFileEdit(*f.w, "/opened/c.dcm");
  // With neither a snapshot nor an error the load still ends, with a fixed message, and the dialog
  // stays in edit mode to show it.
  f.opened(std::nullopt, std::nullopt);
  EXPECT_EQ(f.w->singleEdit.err, "未能读取可编辑的 DICOM 文件。");
  EXPECT_EQ(f.w->singleEdit.mode, singleEditMode::edit);
}

// Each row sets one condition on a fresh fixture; enabled says whether beginning is allowed, shown
// whether the button appears, and only the demonstration hides it.
TEST(SingleFileEdit, EditButtonGuards) {
  struct row {
    const char* name;
    std::function<void(Workspace&)> set;
    std::string path;
    bool enabled, shown;
  };
  const std::vector<row> rows = {
      {"idle", [](Workspace&) {}, "/a.dcm", true, true},
      {"batch job", [](Workspace& w) { w.busy = "正在预览"; }, "/a.dcm", false, true},
      {"another edit", [](Workspace& w) { w.singleEdit.mode = singleEditMode::edit; }, "/a.dcm", false, true},
      {"empty path", [](Workspace&) {}, "", false, true},
      {"demonstration", [](Workspace& w) { w.demo = true; }, "/a.dcm", false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    editFixture f;
    r.set(*f.w);
    EXPECT_EQ(canBeginSingleFileEdit(*f.w, r.path), r.enabled);
    EXPECT_EQ(singleFileEditButtonShown(*f.w), r.shown);
    // A refused begin must leave the mode as it was: the "another edit" row stays in edit rather
    // than being reset to a new edit.
    const singleEditMode before = f.w->singleEdit.mode;
    beginSingleFileEdit(*f.w, r.path);
    EXPECT_EQ(f.w->singleEdit.mode, r.enabled ? singleEditMode::edit : before);
  }
}

// Walks one field through refused selection, a refused value, staging, reselecting, restaging the
// file's own value, staging on the way to the save choice, and undo.
TEST(SingleFileEdit, StagingSelectingAndUndoing) {
  editFixture f;
  beginSingleFileEdit(*f.w, "/opened/a.dcm");
  f.opened(snapshotOf(), std::nullopt);
  auto& edit = f.w->singleEdit;

  selectSingleField(*f.w, "00081115");
  EXPECT_EQ(edit.selected, "") << "a read-only field cannot be selected";
  EXPECT_FALSE(canMoveToSaveChoice(*f.w));

  selectSingleField(*f.w, "00100010");
  EXPECT_EQ(edit.value, "DOE^JANE");
  // The refusal is reported both as the selected value's error and, once staging is tried, in
  // edit.err, while values stays unchanged.
  setSingleValue(*f.w, "bad");
  EXPECT_EQ(selectedValueError(*f.w)->message, "值无效");
  EXPECT_FALSE(stageValue(*f.w));
  EXPECT_EQ(edit.err, "值无效");
  EXPECT_TRUE(edit.values.empty()) << "a refused value is never staged";
  EXPECT_FALSE(canMoveToSaveChoice(*f.w));

  setSingleValue(*f.w, "NEW");
  EXPECT_TRUE(unstaged(edit));
  // canMoveToSaveChoice counts a valid typed value even before staging, because moveToSaveChoice
  // stages it on the way, as checked further down.
  EXPECT_TRUE(canMoveToSaveChoice(*f.w)) << "a valid unstaged change alone allows saving";
  EXPECT_TRUE(stageValue(*f.w));
  EXPECT_EQ(edit.err, "");
  EXPECT_EQ(edit.values, (std::map<std::string, std::string>{{"00100010", "NEW"}}));
  EXPECT_FALSE(unstaged(edit));

  selectSingleField(*f.w, "00100020");
  selectSingleField(*f.w, "00100010");
  EXPECT_EQ(edit.value, "NEW") << "selecting again shows the staged value";

  // Staging a value equal to the snapshot's Value deletes the entry instead of storing it, so
  // values holds only real changes and an empty map means there is nothing to save.
  setSingleValue(*f.w, "DOE^JANE");
  EXPECT_TRUE(stageValue(*f.w));
  EXPECT_TRUE(edit.values.empty()) << "staging the file's own value removes the entry";
  EXPECT_FALSE(canMoveToSaveChoice(*f.w));
  saveSingleEdits(*f.w, true);
  EXPECT_TRUE(f.saves.empty()) << "nothing staged, nothing saved";

  setSingleValue(*f.w, "OTHER");
  moveToSaveChoice(*f.w);
  EXPECT_EQ(edit.mode, singleEditMode::save) << "the unstaged change is staged on the way";
  EXPECT_EQ(edit.values.at("00100010"), "OTHER");
  // Going back keeps the staged values; undo then restores the snapshot's Value for the selected
  // field and removes its entry.
  backToEditing(*f.w);
  undoSingleField(*f.w);
  EXPECT_EQ(edit.value, "DOE^JANE");
  EXPECT_TRUE(edit.values.empty());
}

// Dismissal steps back one layer at a time: save choice to editor, editor with changes to the
// discard question, and the question ends only through its two answers.
TEST(SingleFileEdit, ClosingAsksWhileChangesArePending) {
  editFixture f;
  f.staged();
  auto& edit = f.w->singleEdit;
  dismissSingleFileDialog(*f.w);
  EXPECT_EQ(edit.mode, singleEditMode::edit) << "dismissing the save choice returns to the editor";
  dismissSingleFileDialog(*f.w);
  EXPECT_EQ(edit.mode, singleEditMode::discard);
  dismissSingleFileDialog(*f.w);
  EXPECT_EQ(edit.mode, singleEditMode::discard) << "only the alert's buttons leave it";
  answerSingleFileDiscard(*f.w, false);
  EXPECT_EQ(edit.mode, singleEditMode::edit);
  EXPECT_EQ(edit.values.size(), 1u);

  // Closing is refused while the workspace is busy, so the question is not even asked.
  f.w->busy = "正在扫描 DICOM 文件";
  closeSingleFileEdit(*f.w);
  EXPECT_EQ(edit.mode, singleEditMode::edit) << "closing waits for an idle workspace";
  f.w->busy.clear();
  closeSingleFileEdit(*f.w);
  // Discarding raises the request number by exactly one, so any completion still held for this
  // edit no longer matches and is dropped.
  const auto before = edit.request;
  answerSingleFileDiscard(*f.w, true);
  EXPECT_FALSE(edit.active());
  EXPECT_TRUE(edit.values.empty());
  EXPECT_EQ(edit.request, before + 1);
}

TEST(SingleFileEdit, SaveOutcomes) {
  // The two results differ only in their TagPreview, which decides whether the save counts as
  // verified and how a committed save's error is prefixed.
  SingleFileSaveResult withPreview{"/out/a-edited.dcm", "", 1, TagPreview{}};
  SingleFileSaveResult withoutPreview{"/out/a-edited.dcm", "", 1, std::nullopt};
  struct row {
    const char* name;
    bool removePicker;
    std::optional<std::pair<std::string, std::optional<Error>>> pick;  // none: the saver answers
    std::optional<SingleFileSaveResult> result;
    std::optional<Error> error;
    singleEditMode mode;
    std::string err;
    bool verified, valuesKept;
  };
  // A missing picker stays in save mode with an error; a cancel (empty path, no error) stays in
  // save mode silently; an error without a result returns to editing with values kept; any result
  // commits: saved mode, values cleared, preview dropped, one invalidation.
  const std::vector<row> rows = {
      {"picker absent", true, {}, {}, {}, singleEditMode::save, "无法打开另存为窗口。", false, true},
      {"picker error",
       false,
       std::pair{std::string(), std::optional<Error>{Error{"保存窗口尚未就绪"}}},
       {},
       {},
       singleEditMode::edit,
       "保存窗口尚未就绪",
       false,
       true},
      {"cancel", false, std::pair{std::string(), std::optional<Error>{}}, {}, {}, singleEditMode::save, "", false, true},
      {"saver error only", false, {}, {}, Error{"目标文件已存在"}, singleEditMode::edit, "目标文件已存在", false, true},
      {"neither", false, {}, {}, {}, singleEditMode::edit, "未能确认保存结果，请保留修改并检查文件。", false, true},
      {"result with error after a passed check",
       false,
       {},
       withPreview,
       Error{"文件已保存，但保存目录未能同步到磁盘"},
       singleEditMode::saved,
       "保存后校验已通过；文件已保存，但保存目录未能同步到磁盘",
       false,
       false},
      {"result with error, check not finished",
       false,
       {},
       withoutPreview,
       Error{"文件已保存，但保存后的完整性回读未通过"},
       singleEditMode::saved,
       "文件已经保存；保存后校验未完成：文件已保存，但保存后的完整性回读未通过",
       false,
       false},
      {"result with preview", false, {}, withPreview, {}, singleEditMode::saved, "", true, false},
      {"result without preview", false, {}, withoutPreview, {}, singleEditMode::saved, "", false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    editFixture f;
    // A batch preview is present before each save so that the check below can tell whether the
    // save dropped it.
    f.w->preview = workspacePreview{};
    f.staged();
    // Removed after staged(), since the constructor binds the picker and staging must run as
    // usual.
    if (r.removePicker) f.w->chooseSingleDestination = nullptr;
    saveSingleEdits(*f.w, false);
    if (!r.removePicker) {
      EXPECT_TRUE(f.w->singleEdit.saving) << "saving while the panel is open";
      // The picker is given the path as opened, not the resolved snapshot path that the saver
      // receives.
      ASSERT_EQ(f.picks, std::vector<std::string>{"/opened/a.dcm"});
      if (r.pick) {
        f.picked(r.pick->first, r.pick->second);
      } else {
        f.picked("/out/a-edited.dcm", std::nullopt);
        ASSERT_EQ(f.saves.size(), 1u);
        EXPECT_EQ(f.saves[0].SourcePath, "/resolved/a.dcm") << "the path the engine resolved";
        EXPECT_EQ(f.saves[0].DestinationPath, "/out/a-edited.dcm");
        EXPECT_FALSE(f.saves[0].OverwriteSource);
        f.saved(r.result, r.error);
      }
    }
    const auto& edit = f.w->singleEdit;
    EXPECT_FALSE(edit.saving);
    EXPECT_EQ(edit.mode, r.mode);
    EXPECT_EQ(edit.err, r.err);
    EXPECT_EQ(edit.verified, r.verified);
    EXPECT_EQ(!edit.values.empty(), r.valuesKept);
    // edit.saved holds a result exactly when the mode is saved, in every row.
    EXPECT_EQ(edit.saved != nullptr, r.mode == singleEditMode::saved);
    EXPECT_EQ(f.w->preview.has_value(), r.mode != singleEditMode::saved) << "a committed save drops the batch preview";
    EXPECT_EQ(f.invalidations, r.mode == singleEditMode::saved ? 1 : 0);
  }
}

// One save runs at a time, closing is refused while it runs, and its answer is ignored once the
// edit it belongs to is gone.
TEST(SingleFileEdit, AnswersOfAClosedEditAreDropped) {
  editFixture f;
  f.staged();
  saveSingleEdits(*f.w, true);
  ASSERT_EQ(f.saves.size(), 1u);
  EXPECT_TRUE(f.saves[0].OverwriteSource);
  saveSingleEdits(*f.w, true);
  EXPECT_EQ(f.saves.size(), 1u) << "one save at a time";
  closeSingleFileEdit(*f.w);
  EXPECT_EQ(f.w->singleEdit.mode, singleEditMode::save) << "closing is refused while saving";

  // A fresh state with a request number that cannot match the pending save's; the held completion
  // must then leave the state inactive.
  f.w->singleEdit = singleFileEditState{};
  f.w->singleEdit.request = 99;
  f.saved(SingleFileSaveResult{}, std::nullopt);
  EXPECT_FALSE(f.w->singleEdit.active());
}

TEST(SingleFileEdit, InPlaceSaveRescansAndReselects) {
  struct row {
    // index is the fileIndex expected after the re-scan: the file found by its opened or its
    // resolved path, else 0; the failing row's index is not checked.
    const char* name;
    std::vector<std::string> files;
    bool fails;
    std::int64_t index;
  };
  const std::vector<row> rows = {
      {"the file as opened", {"/opened/z.dcm", "/opened/a.dcm"}, false, 1},
      {"the file as resolved", {"/opened/z.dcm", "/resolved/a.dcm"}, false, 1},
      {"not in the new scan", {"/opened/z.dcm", "/opened/y.dcm"}, false, 0},
      {"re-scan fails", {}, true, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    editFixture f;
    // A scan with one source and the viewer open on index 0, so the test can see the scan dropped,
    // its sources scanned again and the viewer kept or closed.
    f.w->scan = workspaceScan{};
    f.w->scan->Sources = {"/opened"};
    f.w->scan->Files = {workspaceFile{}};
    f.w->singleViewer = true;
    f.w->fileIndex = 0;
    std::vector<std::string> asked;
    std::function<void(std::optional<workspaceScan>, std::vector<workspaceTag>, std::optional<Error>)> rescanned;
    f.w->inspectSources = [&](std::vector<std::string> paths, auto done) {
      asked = std::move(paths);
      rescanned = std::move(done);
    };
    f.staged();
    saveSingleEdits(*f.w, true);
    // Destination equal to the source plus a backup path is the shape of an in-place save, which
    // triggers the re-scan.
    f.saved(SingleFileSaveResult{"/resolved/a.dcm", "/resolved/.selvane-backups/a.dcm.bak", 1, TagPreview{}},
            std::nullopt);
    EXPECT_EQ(f.w->busy, "正在更新文件信息");
    EXPECT_FALSE(f.w->scan) << "the old scan is dropped until the new one arrives";
    // The re-scan asks for the old scan's sources, not for the saved file alone.
    EXPECT_EQ(asked, std::vector<std::string>{"/opened"});
    if (r.fails) {
      rescanned(std::nullopt, {}, Error{"输入路径不可访问"});
      EXPECT_EQ(f.w->err, "文件已保存；重新扫描失败，请重新导入文件。");
      EXPECT_FALSE(f.w->singleViewer) << "no viewer over a workspace without a scan";
    } else {
      workspaceScan found;
      for (const auto& path : r.files) found.Files.push_back(fileAt(path));
      rescanned(found, {}, std::nullopt);
      EXPECT_EQ(f.w->fileIndex, r.index);
      EXPECT_TRUE(f.w->singleViewer);
    }
    EXPECT_EQ(f.w->busy, "");
  }
}

// Rows takes its top-level listing text; PatientName is editable and stays empty despite its row;
// the sequence keeps the text it already has; CodeValue has only a nested row at depth 1 and
// Columns no row at all, so both stay empty.
TEST(SingleFileEditorDialog, ReadOnlyFieldsTakeTheirTopLevelRowsText) {
  SingleFileEditSnapshot s;
  s.Fields = {field("00280010", "Rows", "", false), field("00100010", "PatientName", "", true),
              field("00081115", "ReferencedSeriesSequence", "(序列)", false), field("00080100", "CodeValue", "", false),
              field("00280011", "Columns", "", false)};
  const std::vector<TagValue> listing = {
      {"00280010", "00280010", "Rows", "US", "128", 0, false},
      {"00100010", "00100010", "PatientName", "PN", "DOE^JANE", 0, false},
      {"00081115", "00081115", "ReferencedSeriesSequence", "SQ", "SQ · 20 字节（不展开）", 0, false},
      // Only inside an item: no top-level row of the same tag.
      {"00400275[0].00080100", "00080100", "CodeValue", "SH", "NESTED", 1, false},
  };
  showListedValues(s, listing);
  const char* shown[] = {"128", "", "(序列)", "", ""};
  for (std::size_t i = 0; i < s.Fields.size(); ++i) EXPECT_EQ(s.Fields[i].Value, shown[i]) << s.Fields[i].Tag;
}

// Width and height each lose 64 and are capped at 980 x 720 (680 x 300 for the save choice) and
// floored at 0; e.g. 1043 − 64 = 979 is under 980, and 40 − 64 = −24 becomes 0.
TEST(SingleFileEditorDialog, PanelSizeFollowsTheWindowAndTheMode) {
  const struct {
    singleEditMode mode;
    int width, height, wantWidth, wantHeight;
  } cases[] = {
      {singleEditMode::edit, 1440, 920, 980, 720},  // room enough: the full editor
      {singleEditMode::edit, 1044, 784, 980, 720},  // exactly the size that leaves 64 px
      {singleEditMode::edit, 1043, 783, 979, 719},  // one pixel less shrinks it
      {singleEditMode::saved, 900, 700, 836, 636},  // the saved view follows the editor's rule
      {singleEditMode::save, 1440, 920, 680, 300},  // the save choice never grows past 680 x 300
      {singleEditMode::save, 700, 330, 636, 266},  {singleEditMode::edit, 40, 20, 0, 0},  // never negative
  };
  for (const auto& c : cases) {
    singleFileEditState edit;
    edit.mode = c.mode;
    const auto size = singleFileDialogSize(edit, c.width, c.height);
    EXPECT_EQ(size.width, c.wantWidth) << modeName(c.mode) << " " << c.width << "x" << c.height;
    EXPECT_EQ(size.height, c.wantHeight) << modeName(c.mode) << " " << c.width << "x" << c.height;
  }
}

// Titles depend on mode and, once saved, on whether the check after the save passed.
TEST(SingleFileEditorDialog, TitlesFooterAndSaveChoiceText) {
  singleFileEditState edit;
  const struct {
    singleEditMode mode;
    bool verified;
    const char* title;
  } titles[] = {{singleEditMode::edit, false, "编辑单个 DICOM 文件"},
                {singleEditMode::save, false, "选择保存方式"},
                {singleEditMode::saved, true, "已保存并校验"},
                {singleEditMode::saved, false, "文件已保存 · 请检查"}};
  for (const auto& t : titles) {
    edit.mode = t.mode;
    edit.verified = t.verified;
    EXPECT_EQ(singleFileDialogTitle(edit), t.title) << modeName(t.mode) << t.verified;
  }
  edit.snapshot = std::make_shared<const SingleFileEditSnapshot>(snapshotOf());
  edit.values = {{"00100010", "NEW"}, {"00100020", "B2"}};
  // One field shown, three in the snapshot, two values staged.
  EXPECT_EQ(singleFileEditorFooter(edit, 1), "1 / 3 个标签 · 2 项待保存");
  EXPECT_EQ(singleFileSaveChoiceText(edit), "2 个标签即将保存，选择保存位置。");
}

// The query is trimmed and compared without case against Tag, Keyword, VR and Value; "lo" matches
// all three fields through their VR LO.
TEST(SingleFileEditorDialog, SearchMatchesTheFourFieldsWithoutTagNumberFallback) {
  singleFileEditState edit;
  EXPECT_TRUE(shownSingleFields(edit).empty()) << "no snapshot, no fields";
  edit.snapshot = std::make_shared<const SingleFileEditSnapshot>(snapshotOf());
  const struct {
    const char* query;
    std::vector<std::size_t> shown;
  } cases[] = {
      {"", {0, 1, 2}},         {"0010", {0, 1}},  // part of the tag number
      {"  patientname ", {0}},                    // keyword, trimmed, any case
      {"doe^jane", {0}},                          // value
      {"lo", {0, 1, 2}},                          // VR
      {"(0010,0010)", {}},                        // no tag-number fallback
      {"0010,0010", {}},
  };
  for (const auto& c : cases) {
    edit.query = c.query;
    EXPECT_EQ(shownSingleFields(edit), c.shown) << c.query;
  }
}

// Checks the stage, save-choice, close and finish guards, then the saved-folder opener and how its
// answer reaches edit.err.
TEST(SingleFileEditorDialog, GuardsAndTheSavedFolder) {
  editFixture f;
  auto& edit = f.w->singleEdit;
  beginSingleFileEdit(*f.w, "/opened/a.dcm");
  f.opened(snapshotOf(), std::nullopt);
  EXPECT_FALSE(canStageSelectedValue(*f.w)) << "nothing selected";
  selectSingleField(*f.w, "00100010");
  EXPECT_TRUE(canStageSelectedValue(*f.w));
  setSingleValue(*f.w, "bad");
  EXPECT_FALSE(canStageSelectedValue(*f.w));
  EXPECT_FALSE(canMoveToSaveChoice(*f.w));
  setSingleValue(*f.w, "NEW");
  ASSERT_TRUE(stageValue(*f.w));
  selectSingleField(*f.w, "00100020");
  setSingleValue(*f.w, "bad");
  EXPECT_FALSE(canMoveToSaveChoice(*f.w)) << "a refused value blocks saving even with others staged";
  // Undo on PatientID restores its file value and drops the refused typed value, so the staged
  // PatientName alone allows saving again.
  undoSingleField(*f.w);
  EXPECT_TRUE(canMoveToSaveChoice(*f.w));

  EXPECT_TRUE(canCloseSingleFileDialog(*f.w));
  f.w->busy = "正在更新文件信息";
  EXPECT_FALSE(canCloseSingleFileDialog(*f.w));
  EXPECT_FALSE(canFinishSingleFileEdit(*f.w));
  f.w->busy.clear();
  // A running save also blocks the close button, as the busy workspace does.
  edit.saving = true;
  EXPECT_FALSE(canCloseSingleFileDialog(*f.w));
  edit.saving = false;

  std::vector<std::string> opened;
  std::optional<Error> answer = Error{"没有文件管理器"};
  EXPECT_FALSE(canOpenSingleFileSavedFolder(*f.w)) << "no result yet";
  edit.saved = std::make_shared<const SingleFileSaveResult>(SingleFileSaveResult{"/out/dir/a-edited.dcm", "", 1, {}});
  EXPECT_FALSE(canOpenSingleFileSavedFolder(*f.w)) << "no folder opener bound";
  // The opener returns answer by reference, so the test changes its outcome between the two calls.
  f.w->openOutputPath = [&](const std::string& path) {
    opened.push_back(path);
    return answer;
  };
  ASSERT_TRUE(canOpenSingleFileSavedFolder(*f.w));
  openSingleFileSavedFolder(*f.w);
  // The opener receives the parent folder of the saved file, not the file itself.
  EXPECT_EQ(opened, std::vector<std::string>{"/out/dir"});
  EXPECT_EQ(edit.err, "无法打开保存目录：没有文件管理器");
  answer.reset();
  edit.err = "文件已经保存；保存后校验未完成：x";
  openSingleFileSavedFolder(*f.w);
  EXPECT_EQ(edit.err, "文件已经保存；保存后校验未完成：x") << "a success keeps the save's own message";
}

// "-edited" goes before the last extension; a leading-dot name is treated as all extension, and a
// name without an extension gets the suffix at its end.
TEST(SingleFileViewer, DefaultCopyNames) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/data/scan.dcm", "/data/scan-edited.dcm"}, {"/data/IM0001", "/data/IM0001-edited"},
      {"/data/a.b.dcm", "/data/a.b-edited.dcm"},   {"/data/.hidden", "/data/-edited.hidden"},
      {"relative.dcm", "relative-edited.dcm"},
  };
  for (const auto& [path, copy] : rows) {
    EXPECT_EQ(defaultCopyPath(path), copy) << path;
    // The save panel's default path is the same default copy path.
    EXPECT_EQ(singleDestinationPanel(path).defaultPath, copy);
  }
  const auto panel = singleDestinationPanel("/data/scan.dcm");
  EXPECT_EQ(panel.title, "另存 DICOM 文件");
  EXPECT_EQ(panel.buttonLabel, "保存副本");
  EXPECT_EQ(panel.message, "选择新的文件名；已有文件不会被覆盖。");
  EXPECT_TRUE(panel.createFolders);
}

// Outside the viewer every row passes; inside it only top-level rows of common tags remain, one
// per tag with the later duplicate's value, ordered by the common-tag list rather than by the
// rows; the nested and private rows are dropped unless all tags are asked for.
TEST(SingleFileViewer, CommonTagsAreTopLevelInListOrder) {
  Workspace w;
  const std::vector<TagValue> rows = {
      {"00200013", "00200013", "InstanceNumber", "IS", "1"},
      {"00081115/0/00100010", "00100010", "PatientName", "PN", "NESTED", 1},
      {"00100010", "00100010", "PatientName", "PN", "FIRST"},
      {"00100010", "00100010", "PatientName", "PN", "LATER"},
      {"00090010", "00090010", "Unknown", "LO", "PRIVATE"},
      {"00020010", "00020010", "TransferSyntaxUID", "UI", "1.2.840.10008.1.2.1"},
  };
  EXPECT_EQ(visibleSourceTagRows(w, rows).size(), rows.size()) << "outside the viewer nothing is filtered";
  w.singleViewer = true;
  const auto common = visibleSourceTagRows(w, rows);
  ASSERT_EQ(common.size(), 3u);
  EXPECT_EQ(common[0].Value, "LATER");
  EXPECT_EQ(common[1].Tag, "00200013");
  EXPECT_EQ(common[2].Tag, "00020010");
  EXPECT_TRUE(visibleSourceTagRows(w, {rows[4]}).empty());
  w.singleViewerAllTags = true;
  EXPECT_EQ(visibleSourceTagRows(w, rows).size(), rows.size());
}

// No scan or an empty scan gives no file; singleViewerPath picks the file with exactly that path,
// otherwise the first file is shown.
TEST(SingleFileViewer, TheFileShown) {
  Workspace w;
  EXPECT_EQ(singleViewerFile(w), nullptr);
  w.scan = workspaceScan{};
  EXPECT_EQ(singleViewerFile(w), nullptr);
  w.scan->Files = {fileAt("/a.dcm"), fileAt("/b.dcm")};
  EXPECT_EQ(singleViewerFile(w)->Path, "/a.dcm");
  w.singleViewerPath = "/b.dcm";
  EXPECT_EQ(singleViewerFile(w)->Path, "/b.dcm");
  w.singleViewerPath = "/B.dcm";
  EXPECT_EQ(singleViewerFile(w)->Path, "/a.dcm") << "byte for byte, else the first file";
}

// ---- with the engine ----

struct engineFixture {
  // NewWorkspace without engine calls binds the real engine; the data folder's canonical path is
  // used so that built paths can be compared with what the scan reports.
  std::shared_ptr<manualTaskRunner> tasks = std::make_shared<manualTaskRunner>();
  std::shared_ptr<testWindow> window = std::make_shared<testWindow>();
  std::unique_ptr<Workspace> w = NewWorkspace(tasks);
  dicomtest::tempFolder data;
  std::string root = std::filesystem::canonical(data.path()).string();

  engineFixture() { w->SetWindow(window); }
  // Repeats until one pass of both runners does nothing, because a finished task can post to the
  // window and a posted callback can queue another task, as the re-scan after a save does.
  void settle() {
    while (tasks->runAll() + window->posted.runAll() > 0) {
    }
  }
  // Imports the whole folder, opens the given file for editing and types a value into PatientName
  // without staging it.
  void importAndEdit(const std::string& path, const std::string& value) {
    w->importPaths({root});
    settle();
    ASSERT_TRUE(w->scan);
    beginSingleFileEdit(*w, path);
    settle();
    ASSERT_TRUE(w->singleEdit.snapshot) << w->singleEdit.err;
    selectSingleField(*w, "00100010");
    setSingleValue(*w, value);
  }
};

TEST(SingleFileEditWithEngine, InPlaceSaveKeepsAVerifiedBackupAndReselects) {
  engineFixture f;
  f.data.write("a.dcm", dicomtest::sampleDicom(dicomtest::sampleSpec().withPatient("AAA")));
  const std::string original = dicomtest::sampleDicom(dicomtest::sampleSpec().withPatient("DOE^JOHN"));
  const std::string b = f.data.write("b.dcm", original);
  f.importAndEdit(f.root + "/b.dcm", "ROE^RICHARD");
  // moveToSaveChoice stages the typed value before the in-place save.
  moveToSaveChoice(*f.w);
  saveSingleEdits(*f.w, true);
  f.settle();

  const auto& edit = f.w->singleEdit;
  EXPECT_EQ(edit.mode, singleEditMode::saved);
  EXPECT_TRUE(edit.verified) << edit.err;
  ASSERT_TRUE(edit.saved);
  ASSERT_FALSE(edit.saved->BackupPath.empty());
  EXPECT_NE(edit.saved->BackupPath.find("/.selvane-backups/"), std::string::npos);
  // The backup must hold the file's bytes from before the save, and the source must now hold the
  // new value.
  EXPECT_EQ(dicomtest::readAll(edit.saved->BackupPath), original) << "the backup is the original";
  EXPECT_NE(dicomtest::readAll(b).find("ROE^RICHARD"), std::string::npos);
  EXPECT_EQ(f.w->busy, "");
  ASSERT_TRUE(f.w->scan);
  // Two files, as before the save: the backup folder's copy is not picked up by the re-scan.
  ASSERT_EQ(f.w->scan->Files.size(), 2u) << "the backup folder is not scanned";
  // The reselected entry is b.dcm, and its PatientName shows the re-scan read the saved file.
  EXPECT_EQ(f.w->scan->Files[static_cast<std::size_t>(f.w->fileIndex)].Path, f.root + "/b.dcm");
  EXPECT_EQ(f.w->scan->Files[static_cast<std::size_t>(f.w->fileIndex)].PatientName, "ROE^RICHARD");
}

TEST(SingleFileEditWithEngine, CopyLeavesTheSourceAndDropsTheBatch) {
  engineFixture f;
  const std::string original = dicomtest::sampleDicom();
  const std::string a = f.data.write("a.dcm", original);
  f.importAndEdit(a, "ROE^RICHARD");
  f.w->preview = workspacePreview{};
  f.w->page = workspacePage::preview;
  const std::string scanID = f.w->scan->ScanID;
  // The test window answers the save panel with this path, so the copy lands in the data folder.
  f.window->saveAnswer = f.root + "/copy.dcm";
  moveToSaveChoice(*f.w);
  saveSingleEdits(*f.w, false);
  f.settle();

  ASSERT_EQ(f.window->saveAsked.size(), 1u);
  EXPECT_EQ(f.window->saveAsked[0].defaultPath, f.root + "/a-edited.dcm");
  EXPECT_EQ(f.w->singleEdit.mode, singleEditMode::saved) << f.w->singleEdit.err;
  EXPECT_EQ(dicomtest::readAll(a), original) << "the source is untouched";
  EXPECT_NE(dicomtest::readAll(f.root + "/copy.dcm").find("ROE^RICHARD"), std::string::npos);
  EXPECT_FALSE(f.w->preview);
  // With the batch preview dropped the page returns to the file list, while the scan, which a copy
  // does not change, keeps its ID.
  EXPECT_EQ(f.w->page, workspacePage::files);
  ASSERT_TRUE(f.w->scan);
  EXPECT_EQ(f.w->scan->ScanID, scanID) << "a copy keeps the scan";
}

TEST(SingleFileEditWithEngine, ARefusedValueIsShownAndNeverSaved) {
  engineFixture f;
  const std::string original = dicomtest::sampleDicom();
  const std::string a = f.data.write("a.dcm", original);
  // A value containing a backslash, which the engine refuses for this field.
  f.importAndEdit(a, "A\\B");
  ASSERT_TRUE(selectedValueError(*f.w));
  EXPECT_FALSE(canMoveToSaveChoice(*f.w));
  // Neither moving on, staging nor saving goes through with the refused value; stageValue copies
  // the refusal into err, and the file stays byte for byte the same.
  moveToSaveChoice(*f.w);
  EXPECT_FALSE(stageValue(*f.w));
  EXPECT_EQ(f.w->singleEdit.err, selectedValueError(*f.w)->message);
  saveSingleEdits(*f.w, true);
  f.settle();
  EXPECT_EQ(f.w->singleEdit.mode, singleEditMode::edit);
  EXPECT_EQ(dicomtest::readAll(a), original);
}

// Read-only numbers, binary values and empty elements read as the tag lists show them; what the
// editable fields hold, which staging compares with, is the engine's own text.
TEST(SingleFileEditWithEngine, ReadOnlyFieldsShowTheTagListsTextAndEditableOnesTheEnginesOwn) {
  // Editable UI, PN and SH elements, a read-only US with a value and one without; the meta
  // elements 00020000 and 00020001 are expected below without being added here.
  engineFixture f;
  dicomtest::fileBuilder file;
  file.text(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7")
      .text(0x00080018, "UI", "1.2.3.4")
      .text(0x00100010, "PN", "DOE^JANE")
      .text(0x00200010, "SH", "")
      .us(0x00280010, 128)
      .add(dicomtest::explicitElement(0x00280011, "US", ""));
  const std::string a = f.data.write("a.dcm", file.build());
  beginSingleFileEdit(*f.w, a);
  f.settle();
  ASSERT_TRUE(f.w->singleEdit.snapshot) << f.w->singleEdit.err;
  const auto& fields = f.w->singleEdit.snapshot->Fields;
  const auto valueOf = [&fields](const std::string& tag) {
    for (const auto& field : fields) {
      if (field.Tag == tag) return field.Value;
    }
    ADD_FAILURE() << "no field " << tag;
    return std::string();
  };
  const struct {
    const char* tag;
    const char* value;
  } cases[] = {
      {"00280010", "128"},                     // US
      {"00020001", "二进制 · 2 字节 · 0001"},  // OB
      {"00280011", ""},                        // an empty US stays empty ("空值")
      {"00100010", "DOE^JANE"},                // editable, the engine's text
      {"00200010", ""},                        // editable and empty
  };
  for (const auto& c : cases) EXPECT_EQ(valueOf(c.tag), c.value) << c.tag;

  // Compares each field with the engine's own listing and snapshot: Editable matches, editable
  // fields keep the engine's text, and read-only ones take their top-level row's text.
  const auto listing = f.w->engine.InspectFile(a);
  const auto engine = f.w->engine.OpenSingleFileEdit(a);
  ASSERT_TRUE(listing && engine);
  ASSERT_EQ(engine->Fields.size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i].Tag);
    EXPECT_EQ(fields[i].Editable, engine->Fields[i].Editable);
    if (fields[i].Editable) {
      EXPECT_EQ(fields[i].Value, engine->Fields[i].Value);
      continue;
    }
    for (const TagValue& row : listing->Rows) {
      if (row.Depth == 0 && row.Tag == fields[i].Tag) {
        EXPECT_EQ(fields[i].Value, row.Value);
      }
    }
  }
  EXPECT_FALSE(valueOf("00020000").empty()) << "the group length, UL";
  selectSingleField(*f.w, "00200010");
  EXPECT_EQ(f.w->singleEdit.selected, "00200010");
  // An editable empty field opens with an empty typed value, so selecting it leaves nothing
  // unstaged.
  EXPECT_FALSE(unstaged(f.w->singleEdit)) << "an empty editable field opens unchanged";
}

// With no window set, each operation answers at once with an error instead of waiting for a
// window.
TEST(SingleFileEditWithEngine, WithoutAWindowTheOperationsAnswerAtOnce) {
  auto w = NewWorkspace(std::make_shared<manualTaskRunner>());
  std::optional<Error> open, save, pick;
  w->openSingleFile("/a.dcm", [&](auto, std::optional<Error> e) { open = std::move(e); });
  w->saveSingleFile(SingleFileSaveRequest{}, [&](auto, std::optional<Error> e) { save = std::move(e); });
  w->chooseSingleDestination("/a.dcm", [&](const std::string&, std::optional<Error> e) { pick = std::move(e); });
  EXPECT_EQ(open->message, "编辑窗口尚未就绪");
  EXPECT_EQ(save->message, "保存窗口尚未就绪");
  EXPECT_EQ(pick->message, "保存窗口尚未就绪");
}

}  // namespace
}  // namespace selvane
