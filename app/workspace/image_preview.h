// First frames: the image inspector that renders a file on a background task (one decode at a
// time per channel, a superseded queued request skipped), the per-view image state, the source
// file's first-frame request with its stale-answer key, and the image box's texts and height.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "workspace/workspace.h"

namespace selvane {

// Clears loading; an error drops the bitmap and keeps the error's text, else the bitmap is kept.
void setResult(imagePreviewState& state, bitmap image, const std::optional<Error>& error);

// What the image box shows without a bitmap: loading, the error, or that there is no image.
std::string imageBoxText(const imagePreviewState& state);
inline constexpr const char* imageLoadingText = "正在加载图像…";
inline constexpr const char* imageNoneText = "当前文件没有图像预览；仍可查看 Tag";
inline constexpr const char* imageNoWindowText = "图像预览窗口尚未就绪";

// The file inspector's image box: the window's content height minus 772, within 60 and 148 px.
int inspectorImageHeight(int contentHeight);

// A completion that names its channel and request: the inspector skips the decode of a queued
// request once a later request of the same channel exists (the completion still runs, with
// nothing). Plain completions are decoded as they come.
struct imageCompletion {
  std::string channel;
  std::uint64_t request = 0;
  std::function<void(bitmap, std::optional<Error>)> done;
  void operator()(bitmap image, std::optional<Error> error) const { done(std::move(image), std::move(error)); }
};

// The image inspector bound to w's inspectImage: renders with the engine's PreviewImageFile on a
// background task, the window turns the raster into its bitmap there, and the completion runs on
// the UI thread; without a window it answers at once with imageNoWindowText. Nothing is cached.
class imageLanes;
imageInspector imageInspectorOf(Workspace& w);
void inspectImageFile(Workspace& w, const std::shared_ptr<imageLanes>& lanes, std::string path,
                      std::function<void(bitmap, std::optional<Error>)> done);

// "<sourceTagKey>:<sourceTags.request>": every new tag listing of the file asks for its frame again.
std::string sourceImageKey(const Workspace& w, const workspaceFile& file);
// Asks for the file's first frame unless this key is already asked; an answer is applied only
// while key and counter still match. Nothing in the demonstration, without inspector or scan.
void loadFileImage(Workspace& w, const workspaceFile& file);

}  // namespace selvane
