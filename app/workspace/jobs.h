// The two seams between the workspace and its threads: posting a step to the UI thread and running
// a background task. Real implementations for the application, manual ones that tests step through.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "workspace/bitmap.h"
#include "workspace/engine_types.h"

namespace selvane {

using step = std::function<void()>;

// Runs a step on the UI thread and then redraws; callable from any thread.
class uiPoster {
 public:
  virtual ~uiPoster() = default;
  virtual void post(step fn) = 0;
};

// Starts a background task.
class taskRunner {
 public:
  virtual ~taskRunner() = default;
  virtual void run(step task) = 0;
};

// One detached thread per task: a task may wait minutes for a panel, and the state it reaches
// (the engine, the window) lives for the whole process.
class threadTaskRunner final : public taskRunner {
 public:
  void run(step task) override;
};

// Collects posted steps from any thread; the UI thread runs them with runPosted. wake is called
// after every post (from the posting thread) so that the event loop can schedule runPosted.
class queuedPoster final : public uiPoster {
 public:
  explicit queuedPoster(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
  void post(step fn) override;
  std::size_t runPosted();  // answers how many steps ran

 private:
  std::function<void()> wake_;
  std::mutex lock_;
  std::deque<step> queue_;
};

// Holds tasks until the test runs them, oldest first.
class manualTaskRunner final : public taskRunner {
 public:
  void run(step task) override { tasks_.push_back(std::move(task)); }
  std::size_t pending() const { return tasks_.size(); }
  bool runNext();        // false when nothing was pending
  std::size_t runAll();  // also runs tasks started by the tasks it runs

 private:
  std::deque<step> tasks_;
};

// Holds posted steps until the test runs them, oldest first.
class manualPoster : public uiPoster {
 public:
  void post(step fn) override { steps_.push_back(std::move(fn)); }
  std::size_t pending() const { return steps_.size(); }
  bool runNext();
  std::size_t runAll();

 private:
  std::deque<step> steps_;
};

// What the open panel is asked to show.
struct openPanelSettings {
  std::string title, buttonLabel, message;
  bool chooseFolders = false;
  bool multipleSelection = true;
  bool showHiddenFiles = false;
  bool createFolders = false;
  bool packagesAsFolders = false;
};

// What the save panel is asked to show: defaultPath names the folder and the proposed file.
struct savePanelSettings {
  std::string title, buttonLabel, message, defaultPath;
  bool showHiddenFiles = false;
  bool createFolders = true;
  bool packagesAsFolders = false;
};

// The main window as the workspace sees it: the UI thread's post and the panels.
class workspaceWindow : public uiPoster {
 public:
  // Shows the open panel and waits for the answer (empty: cancelled); called from a background task.
  virtual Result<std::vector<std::string>> openPanel(const openPanelSettings& settings) = 0;
  // Shows the save panel and waits for the chosen path (empty: cancelled); called from a background
  // task. A window without one answers that it cannot save.
  virtual Result<std::string> savePanel(const savePanelSettings&) { return fail("保存窗口尚未就绪"); }
  // Shows the window and gives it the focus; on the UI thread.
  virtual void showAndFocus() = 0;
  // The toolkit's image of a first frame; called on the background task that rendered it.
  virtual bitmap toBitmap(PreviewRaster raster) const {
    return std::make_shared<const rasterBitmap>(std::move(raster));
  }
};

// Runs work on a background task and hands its answer to done on the UI thread: (value, none) or
// (empty, the error). Without a window done answers at once with the noWindow text.
template <class Empty, class Work, class Done>
void answerOnUIThread(const std::shared_ptr<workspaceWindow>& win, taskRunner& tasks, const char* noWindow, Work work,
                      Done done) {
  if (!win) {
    done(Empty{}, Error{noWindow});
    return;
  }
  tasks.run([window = win, work = std::move(work), done = std::move(done)]() mutable {
    auto answer = work();
    window->post([answer = std::move(answer), done = std::move(done)]() mutable {
      if (answer) {
        done(std::move(*answer), std::nullopt);
      } else {
        done(Empty{}, std::move(answer.error()));
      }
    });
  });
}

}  // namespace selvane
