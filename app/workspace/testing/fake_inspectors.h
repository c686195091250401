// Tag and image inspectors for workspace tests that hold every request's completion until the
// test answers it, in any order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "workspace/workspace.h"

namespace selvane::testing {

template <class... Answer>
struct heldRequests {
  struct request {
    std::string path;
    std::function<void(Answer...)> done;
  };
  std::vector<request> held;

  auto bind() {
    return [this](std::string path, std::function<void(Answer...)> done) {
      held.push_back({std::move(path), std::move(done)});
    };
  }
  std::size_t size() const { return held.size(); }
  // Answers request i (each is answered once).
  void answer(std::size_t i, Answer... a) {
    auto done = std::move(held.at(i).done);
    held.at(i).done = nullptr;
    done(std::move(a)...);
  }
};

using heldTagRequests = heldRequests<std::optional<TagPreview>, std::optional<Error>>;
using heldImageRequests = heldRequests<bitmap, std::optional<Error>>;

inline TagPreview listingOf(const std::string& path, const std::vector<std::string>& tags) {
  TagPreview p;
  p.Path = path;
  for (const auto& t : tags) {
    TagValue row;
    row.Path = row.Tag = t;
    row.Keyword = "K" + t;
    p.Rows.push_back(row);
  }
  return p;
}

inline bitmap pictureOf(int width, int height) {
  PreviewRaster r;
  r.Width = width;
  r.Height = height;
  r.Pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0x80);
  return std::make_shared<const rasterBitmap>(std::move(r));
}

// The states in which a load asks nothing: the demonstration, no scan, and no inspector bound
// (unbind clears the load's own inspector).
struct noRequestCase {
  const char* why;
  std::function<void(Workspace&)> set;
};
inline std::vector<noRequestCase> noRequestCases(std::function<void(Workspace&)> unbind) {
  return {
      {"demonstration", [](Workspace& w) { w.demo = true; }},
      {"no scan", [](Workspace& w) { w.scan.reset(); }},
      {"no inspector", std::move(unbind)},
  };
}

inline workspaceFile fileOf(std::string id, const std::string& name, std::string modality = "CT") {
  workspaceFile f;
  f.ID = std::move(id);
  f.FileName = name;
  f.Path = "/data/study/" + name;
  f.Valid = true;
  f.Status = "ok";
  f.Modality = std::move(modality);
  return f;
}

}  // namespace selvane::testing
