/*
 * Drives the output-file tag view. It lists a finished run's output files and loads tags and an
 * image for the chosen one through the workspace's inspect callbacks. Each load carries a request
 * number, so answers for an older choice are dropped. It also opens the result folder after
 * checking it, filters and counts tag rows, and sizes their indent.
 */
#include "workspace/output_preview.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "selvane_base/paths.h"
#include "workspace/image_preview.h"
#include "workspace/search.h"

namespace selvane {

namespace {

// Whether an answer for (request, path) may still be shown.
bool stillWanted(const Workspace& w, std::uint64_t request, const std::string& path) {
  // A newer load bumps request, and a result that has lost its outputs fails canInspectOutput, so
  // late answers in either case are ignored.
  return w.outputTags.request == request && w.outputTags.path == path && canInspectOutput(w);
}

}  // namespace

std::vector<const workspaceOutputFile*> outputFiles(const Workspace& w) {
  std::vector<const workspaceOutputFile*> files;
  if (!w.result || w.result->Succeeded == 0 || w.demo) return files;
  for (const auto& file : w.result->Files) {
    if (!trimAsciiWhitespace(file.OutputPath).empty()) files.push_back(&file);
  }
  return files;
}

bool canInspectOutput(const Workspace& w) {
  if (!w.result || w.result->Succeeded == 0 || w.demo) return false;
  for (const auto& file : w.result->Files) {
    if (!trimAsciiWhitespace(file.OutputPath).empty()) return true;
  }
  return false;
}

std::string outputFileChoice(std::size_t position, const workspaceOutputFile& file) {
  // Labels are one-based: position 0 with RelativePath a/b.dcm gives "1 · a/b.dcm"; an empty
  // RelativePath falls back to the output file's base name.
  const std::string name = file.RelativePath.empty() ? base::baseName(file.OutputPath) : file.RelativePath;
  return std::to_string(position + 1) + " · " + name;
}

void showOutputTags(Workspace& w) {
  const auto files = outputFiles(w);
  if (files.empty()) return;
  w.outputTags.visible = true;
  // Only the first showing loads the first file; showing again keeps whatever was chosen before.
  if (w.outputTags.path.empty()) {
    w.outputTags.choice = outputFileChoice(0, *files.front());
    loadOutputTags(w, files.front()->OutputPath);
  }
}

void hideOutputTags(Workspace& w) { w.outputTags.visible = false; }

void loadOutputTags(Workspace& w, const std::string& path) {
  bool known = false;
  for (const auto* file : outputFiles(w)) known = known || file->OutputPath == path;
  // A path that is not among the output files, or a missing inspector, leaves the current state
  // untouched.
  if (!known || !w.inspectOutput) return;
  outputTagState& state = w.outputTags;
  // Bumping request before both loads makes every callback from earlier loads fail stillWanted.
  const std::uint64_t request = ++state.request;
  state.path = path;
  state.err.clear();
  state.loading = true;
  state.preview.reset();
  state.list.reset();
  loadOutputImage(w, path, request);
  Workspace* self = &w;
  w.inspectOutput(path, [self, request, path](std::optional<TagPreview> listing, std::optional<Error> error) {
    if (!stillWanted(*self, request, path)) return;
    outputTagState& s = self->outputTags;
    s.loading = false;
    // An error wins over a listing; with neither, the view says there are no tags.
    if (error) {
      s.err = "无法读取输出文件：" + error->message;
    } else if (listing) {
      s.preview = std::move(*listing);
    } else {
      s.err = "输出文件没有可预览的 Tag。";
    }
  });
}

void chooseOutputFile(Workspace& w, const std::string& choice) {
  // The choice is stored even when no file matches it, and then nothing is loaded.
  w.outputTags.choice = choice;
  const auto files = outputFiles(w);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Matching regenerates each label, so a choice is found only while the list keeps the same
    // order.
    if (outputFileChoice(i, *files[i]) == choice) {
      loadOutputTags(w, files[i]->OutputPath);
      return;
    }
  }
}

bool canReloadOutputTags(const Workspace& w) { return !w.outputTags.loading && !w.outputTags.path.empty(); }

void reloadOutputTags(Workspace& w) {
  if (!canReloadOutputTags(w)) return;
  const std::string path = w.outputTags.path;
  loadOutputTags(w, path);
}

void loadOutputImage(Workspace& w, const std::string& path, std::uint64_t request) {
  w.outputTags.image = imagePreviewState{};
  if (!w.inspectImage) return;
  w.outputTags.image.loading = true;
  Workspace* self = &w;
  w.inspectImage(path, [self, request, path](bitmap image, const std::optional<Error>& error) {
    if (!stillWanted(*self, request, path)) return;
    setResult(self->outputTags.image, std::move(image), error);
  });
}

bool canOpenResultDirectory(const Workspace& w) { return canInspectOutput(w) && w.busy.empty(); }

void openResultDirectory(Workspace& w) {
  if (!canOpenResultDirectory(w) || !w.openOutputPath) return;
  const std::string& folder = w.result->OutputDir;
  std::optional<Error> failed;
  struct ::stat st {};
  // Checks run in order: an unusable path, then a failed stat with its errno text, then a
  // non-folder, then the opener. Success clears err.
  if (!base::usablePath(folder)) {
    failed = Error{"stat " + folder + ": invalid argument"};
  } else if (::stat(folder.c_str(), &st) != 0) {
    failed = Error{"stat " + folder + ": " + std::strerror(errno)};
  } else if (!S_ISDIR(st.st_mode)) {
    failed = Error{"保存位置已不是目录"};
  } else {
    failed = w.openOutputPath(folder);
  }
  w.err = failed ? "无法打开输出目录：" + failed->message : std::string();
}

std::vector<std::size_t> visibleOutputTags(const TagPreview& preview, std::string_view query) {
  std::vector<std::size_t> shown;
  const textMatcher text(query);
  // One matcher tries the query on the row's five text fields; another, built from the tagIdentity
  // of the trimmed query, tries the tagIdentity of the row's tag.
  const textMatcher tag(tagIdentity(trimAsciiWhitespace(query)));
  std::vector<std::string_view> fields(5);
  for (std::size_t i = 0; i < preview.Rows.size(); ++i) {
    const TagValue& row = preview.Rows[i];
    fields = {row.Path, row.Tag, row.Keyword, row.VR, row.Value};
    if (text(fields) || tag({tagIdentity(row.Tag)})) shown.push_back(i);
  }
  return shown;
}

std::string outputTagsFooter(std::size_t matching, std::size_t total) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%zu / %zu 个 Tag · 从输出文件读取 · 二进制值以摘要显示", matching, total);
  return buffer;
}

// Depth is clamped to 0..8, and each level indents by 10: depth 3 gives 30, depth 12 gives 80, and
// -1 gives 0.
int tagDepthIndent(int depth) { return 10 * (depth < 0 ? 0 : depth > 8 ? 8 : depth); }

}  // namespace selvane
