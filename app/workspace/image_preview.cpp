/*
 * Renders first frames off the UI thread and hands them back to it. A request whose completion is
 * an imageCompletion goes through imageLanes: one background task per channel drains that
 * channel's queue, and any request older than the newest seen gets an empty answer instead of a
 * decode. Other completions get a task each. loadFileImage keys the source file's request and
 * drops answers whose key or counter has moved on.
 */
#include "workspace/image_preview.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "workspace/source_preview.h"

namespace selvane {

void setResult(imagePreviewState& state, bitmap image, const std::optional<Error>& error) {
  state.loading = false;
  if (error) {
    state.image.reset();
    state.err = error->message;
  } else {
    state.image = std::move(image);
    state.err.clear();
  }
}

std::string imageBoxText(const imagePreviewState& state) {
  if (state.loading) return imageLoadingText;
  if (!state.err.empty()) return state.err;
  return imageNoneText;
}

// For example, content height 900 gives 128; 800 gives 28, raised to 60; 1000 gives 228, cut to
// 148.
int inspectorImageHeight(int contentHeight) { return std::clamp(contentHeight - 772, 60, 148); }

// One queue per channel, drained by one background task at a time: a burst of selections decodes
// the first and the last, not every file in between.
class imageLanes {
 public:
  struct pending {
    std::string path;
    std::uint64_t request = 0;
    std::function<void(bitmap, std::optional<Error>)> done;
  };
  // Queues the request; true when the caller must start the channel's drain.
  bool push(const std::string& channel, pending p) {
    std::lock_guard hold(lock_);
    lane& l = lanes_[channel];
    // The maximum keeps newest from dropping if requests arrive out of order.
    l.newest = std::max(l.newest, p.request);
    l.queue.push_back(std::move(p));
    // Only the push that sets draining asks its caller to start a task, so each channel has at
    // most one drain running.
    if (l.draining) return false;
    l.draining = true;
    return true;
  }
  // The next request, and whether a later one supersedes it; none ends the drain.
  std::optional<std::pair<pending, bool>> next(const std::string& channel) {
    std::lock_guard hold(lock_);
    lane& l = lanes_[channel];
    if (l.queue.empty()) {
      // The flag is cleared under the same lock that push takes, so a request pushed after this
      // point starts a new drain instead of waiting in an idle queue.
      l.draining = false;
      return std::nullopt;
    }
    pending p = std::move(l.queue.front());
    l.queue.pop_front();
    // Example: request 1 is decoding while requests 2 and 3 arrive. Popping 2 sees newest 3, so 2
    // is stale and only 3 is decoded.
    const bool stale = p.request < l.newest;
    return std::make_pair(std::move(p), stale);
  }

 private:
  struct lane {
    std::deque<pending> queue;
    std::uint64_t newest = 0;
    bool draining = false;
  };
  std::mutex lock_;
  std::map<std::string, lane> lanes_;
};

namespace {

using renderer = std::function<Result<PreviewRaster>(const std::string&)>;

// Renders one file and posts its answer; nothing escapes the task.
void renderAndPost(const std::shared_ptr<workspaceWindow>& window, const renderer& render, const std::string& path,
                   std::function<void(bitmap, std::optional<Error>)> done) {
  bitmap image;
  std::optional<Error> error;
  auto raster = render(path);
  if (raster) {
    // The raster becomes a bitmap on the background task, before the answer is posted.
    image = window->toBitmap(std::move(*raster));
  } else {
    error = std::move(raster.error());
  }
  // The completion runs through the window's post, not on the rendering task.
  window->post([image = std::move(image), error = std::move(error), done = std::move(done)]() mutable {
    done(std::move(image), std::move(error));
  });
}

}  // namespace

imageInspector imageInspectorOf(Workspace& w) {
  return [&w, lanes = std::make_shared<imageLanes>()](std::string path,
                                                      std::function<void(bitmap, std::optional<Error>)> done) {
    inspectImageFile(w, lanes, std::move(path), std::move(done));
  };
}

void inspectImageFile(Workspace& w, const std::shared_ptr<imageLanes>& lanes, std::string path,
                      std::function<void(bitmap, std::optional<Error>)> done) {
  if (!w.win) {
    // Without a window the completion runs at once, on the caller's thread.
    done(nullptr, Error{imageNoWindowText});
    return;
  }
  renderer render = w.engine.PreviewImageFile;
  // target only finds an imageCompletion when done wraps one directly; any other callable takes
  // the one-task-per-request path.
  const auto* keyed = done.target<imageCompletion>();
  if (!keyed || !lanes) {
    w.tasks->run([window = w.win, render, path = std::move(path), done = std::move(done)]() mutable {
      renderAndPost(window, render, path, std::move(done));
    });
    return;
  }
  const std::string channel = keyed->channel;
  const std::uint64_t request = keyed->request;
  // When a drain is already running, that task will pick up this request, so no new task starts.
  if (!lanes->push(channel, {std::move(path), request, std::move(done)})) return;
  w.tasks->run([window = w.win, render, lanes, channel] {
    while (auto next = lanes->next(channel)) {
      auto& [p, stale] = *next;
      if (stale) {
        // A stale request still gets its completion, with neither a bitmap nor an error.
        window->post([done = std::move(p.done)] { done(nullptr, std::nullopt); });
      } else {
        renderAndPost(window, render, p.path, std::move(p.done));
      }
    }
  });
}

std::string sourceImageKey(const Workspace& w, const workspaceFile& file) {
  return sourceTagKey(w, file) + ":" + std::to_string(w.sourceTags.request);
}

void loadFileImage(Workspace& w, const workspaceFile& file) {
  // The demonstration asks for no image, and neither does a workspace without an inspector or a
  // scan.
  if (w.demo || !w.inspectImage || !w.scan) return;
  std::string key = sourceImageKey(w, file);
  // The same key is already requested or shown, so nothing is asked again.
  if (key == w.sourceImageKey) return;
  w.sourceImageKey = key;
  const std::uint64_t request = ++w.sourceImageRequest;
  // The box shows loading until the answer arrives.
  w.sourceImage = imagePreviewState{nullptr, true, {}};
  w.inspectImage(file.Path, imageCompletion{"source", request,
                                            [&w, key, request](bitmap image, const std::optional<Error>& error) {
                                              // An answer for a file or listing that has since
                                              // been replaced is dropped.
                                              if (w.sourceImageKey != key || w.sourceImageRequest != request) return;
                                              setResult(w.sourceImage, std::move(image), error);
                                            }});
}

}  // namespace selvane
