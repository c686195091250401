// The desktop workspace's one state object: every field the screens read, the guards and resets
// they share, the replaceable outside operations and the one-at-a-time batch job runner. Plain C++,
// changed only on the UI thread; background tasks hand their results back through the window.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/engine_types.h"
#include "workspace/jobs.h"
#include "workspace/records.h"

namespace selvane {

// What a view keeps of a list: a reset bumps the generation (the view scrolls back to the top and
// drops its selection) and clears the selection key.
struct listState {
  std::uint64_t generation = 0;
  std::string selection;
  void reset() {
    ++generation;
    selection.clear();
  }
};

struct ruleDraft {
  std::int64_t index = -1;
  std::string tag, action, source, value, search, replacement, missing;
};

struct fullTagState {
  bool open = false;
  bool copied = false;
  std::string fileName;
  TagValue row;
};

struct sourceTagState {
  std::string key;
  std::uint64_t request = 0;
  bool loading = false;
  std::string err;
  std::shared_ptr<const TagPreview> preview;
};

struct imagePreviewState {
  bitmap image;
  bool loading = false;
  std::string err;
};

struct outputTagState {
  bool visible = false;
  bool loading = false;
  std::string choice, path, query, err;
  std::uint64_t request = 0;
  std::optional<TagPreview> preview;
  listState list;
  imagePreviewState image;
};

// What the single-file editor is doing: no edit, editing (also while the snapshot loads), choosing
// how to save, after a committed save, or asking whether to drop unsaved changes.
enum class singleEditMode { none, edit, save, saved, discard };
// The mode's name ("", "edit", "save", "saved", "discard"), for logs and test messages.
const char* modeName(singleEditMode mode);

struct singleFileEditState {
  singleEditMode mode = singleEditMode::none;
  std::string path, query, selected, value, err;
  bool loading = false, saving = false, verified = false;
  std::uint64_t request = 0;
  std::shared_ptr<const SingleFileEditSnapshot> snapshot;
  std::map<std::string, std::string> values;
  listState list;
  std::shared_ptr<const SingleFileSaveResult> saved;

  bool active() const { return mode != singleEditMode::none; }
};

// The engine's operations as the workspace calls them. NewWorkspace binds them to one engine made
// with New; a test may bind its own. An absent operation leaves the action that needs it undone.
struct engineCalls {
  std::function<Result<Tree>(const std::vector<std::string>& paths, bool recursive)> Scan;
  std::function<Result<Tree>(const std::string& scanID, const std::string& query)> CommonTags;
  std::function<void()> InvalidatePreview;
  std::function<Result<TagPreview>(const std::string& path)> InspectFile;
  std::function<Result<PreviewRaster>(const std::string& path)> PreviewImageFile;
  std::function<Result<Tree>(const JobRequest&request)> Preview, Execute;
  std::function<Result<SingleFileEditSnapshot>(const std::string& path)> OpenSingleFileEdit;
  std::function<std::optional<Error>(const SingleFileEditSnapshot& snapshot, const std::string& tag,
                                     const std::string& value)>
      ValidateSingleFileValue;
  std::function<SingleFileSaveOutcome(const SingleFileSaveRequest& request)> SaveSingleFile;
};

// The calls of one engine. Every copy holds the engine, so a task still running keeps it alive.
engineCalls engineCallsOf(const std::shared_ptr<dicomcore::Engine>& engine);

// Replaceable outside operations: each takes its input and a completion that it calls exactly
// once, on the UI thread.
using sourceInspector = std::function<void(
    std::vector<std::string> paths,
    std::function<void(std::optional<workspaceScan>, std::vector<workspaceTag>, std::optional<Error>)> done)>;
using outputInspector =
    std::function<void(std::string path, std::function<void(std::optional<TagPreview>, std::optional<Error>)> done)>;
using imageInspector = std::function<void(std::string path, std::function<void(bitmap, std::optional<Error>)> done)>;
using singleFileOpener = std::function<void(
    std::string path, std::function<void(std::optional<SingleFileEditSnapshot>, std::optional<Error>)> done)>;
using singleFileSaver =
    std::function<void(SingleFileSaveRequest request,
                       std::function<void(std::optional<SingleFileSaveResult>, std::optional<Error>)> done)>;
using singleFileDestinationPicker =
    std::function<void(std::string path, std::function<void(std::string chosen, std::optional<Error>)> done)>;

class Workspace;

// The batch pages, in the order of the tabs and the sidebar.
enum class workspacePage { files = 0, rules = 1, preview = 2, results = 3 };

// A batch job's answer: an apply function that brings its result into the workspace, or an error
// for the error strip, or neither (a cancelled panel).
struct jobAnswer {
  std::function<void(Workspace&)> apply;
  std::optional<Error> error;
};
using job = std::function<jobAnswer()>;

class Workspace {
 public:
  // window and engine
  std::shared_ptr<workspaceWindow> win;
  engineCalls engine;
  std::shared_ptr<taskRunner> tasks;

  // navigation
  workspacePage page = workspacePage::files;
  bool collapsed = false;

  // batch data
  std::optional<workspaceScan> scan;
  std::vector<workspaceTag> tags;
  std::vector<Rule> rules;
  std::optional<workspacePreview> preview;
  std::optional<workspaceResult> result;
  std::string output;

  // status
  std::string busy;
  std::string err;

  // searches
  std::string query;
  std::string tagQuery;

  // demonstration
  bool demo = false;
  std::string outputBeforeDemo;

  // selection and lists
  std::int64_t fileIndex = -1;
  listState fileList, previewList, tagsList, rulesList;

  // rule dialog, release notes, update
  bool ruleOpen = false;
  ruleDraft draft;
  std::string ruleError;
  bool releaseNotesOpen = false;
  listState releaseNotesScroll;
  bool updateAvailable = false;
  std::string updateVersion;
  bool updateChecking = false;

  // source and output file views
  fullTagState fullTag;
  sourceTagState sourceTags;
  std::string sourceImageKey;
  std::uint64_t sourceImageRequest = 0;
  imagePreviewState sourceImage;
  outputTagState outputTags;

  // outside operations
  sourceInspector inspectSources;
  outputInspector inspectSource, inspectOutput;
  imageInspector inspectImage;
  singleFileOpener openSingleFile;
  singleFileSaver saveSingleFile;
  singleFileDestinationPicker chooseSingleDestination;
  std::function<void(const std::string&)> copyText;
  std::function<std::optional<Error>(const std::string&)> openOutputPath;
  // The update service's user-initiated check (its own window); absent, an offer is only shown.
  std::function<void()> askForUpdate;

  // single-file viewer and editor
  singleFileEditState singleEdit;
  bool singleViewer = false;
  bool singleViewerAllTags = false;
  bool pendingSingleViewer = false;
  std::string singleViewerPath;
  bool singleImageOpen = false;

  // open-file queue
  bool associatedReady = false;
  std::deque<std::string> associatedFiles;

  Workspace() = default;
  Workspace(const Workspace&) = delete;  // posted steps and completions point at this object
  Workspace& operator=(const Workspace&) = delete;

  void SetWindow(std::shared_ptr<workspaceWindow> window);
  // Runs one batch job on a background task under the busy label; dropped while busy or windowless.
  void start(std::string busyLabel, job work);

  std::int64_t activeRules() const;
  bool canImportSources() const;
  bool canPreview() const;
  bool canExecute() const;
  void selectPage(workspacePage n);
  void resetOutputTags();
  void resetSourceTags();
  void leaveSingleViewer();
  void invalidate();
  void clearResults();
  std::string title() const;
  const workspaceTag* tagByID(std::string_view tag) const;

  // import
  void importSources(bool folders);
  void importPaths(const std::vector<std::string>& paths);
  void inspectSourcePaths(
      std::vector<std::string> paths,
      std::function<void(std::optional<workspaceScan>, std::vector<workspaceTag>, std::optional<Error>)> done);
  void drainAssociatedFiles();

  // Files opened from the system: queued, the window brought forward, then drained.
  void openAssociatedFile(std::string path);

  // The tag inspector of both tag views: lists a file's tags on a background task.
  void inspectOutputFile(std::string path, std::function<void(std::optional<TagPreview>, std::optional<Error>)> done);

  // output-directory preference
  void restoreOutputDirectory();
  void restoreOutputDirectoryAt(const Result<std::string>& path);
  // The output-directory job: the folder panel, then the choice remembered and applied.
  void chooseOutput();
};

// The folder panel as the output choice asks for it.
openPanelSettings outputPanelSettings();

// Makes the workspace with a new engine (no scan session, no approval) and binds the outside
// operations that exist. tasks runs the background tasks (one thread each when none is given).
std::unique_ptr<Workspace> NewWorkspace(std::shared_ptr<taskRunner> tasks = {});
// The same over the given engine calls.
std::unique_ptr<Workspace> NewWorkspace(engineCalls engine, std::shared_ptr<taskRunner> tasks = {});

// The digits of tag notation, upper-cased: (0010,0010), 0010,0010 and 00100010 all give
// 00100010; text that is no tag keeps every other character, for searching.
std::string tagIdentity(std::string_view text);

}  // namespace selvane
