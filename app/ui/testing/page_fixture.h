// A workspace without an engine or a window, for one screen built in the test, that counts the
// syncs the screen asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "test_window.h"

namespace selvane::ui {

struct pageFixture {
  std::unique_ptr<Workspace> w = NewWorkspace(engineCalls{}, std::make_shared<manualTaskRunner>());
  int syncs = 0;
  syncRequest changed = [this] { ++syncs; };
};

// A finished run into /out with this many outputs written and failed.
inline workspaceResult resultOf(std::int64_t succeeded, std::int64_t failed) {
  workspaceResult r;
  r.OutputDir = "/out";
  r.Succeeded = succeeded;
  r.Failed = failed;
  r.ElapsedMS = 1234;
  r.PixelDataVerified = succeeded;
  r.SourceIntegrityVerified = true;
  r.ReportPath = succeeded ? "/out/report.json" : "";
  for (std::int64_t i = 0; i < succeeded; ++i) {
    r.Files.push_back(
        {"f" + std::to_string(i), "s/" + std::to_string(i) + ".dcm", "/out/s/" + std::to_string(i) + ".dcm"});
  }
  for (std::int64_t i = 0; i < failed; ++i)
    r.Failures.push_back({"bad" + std::to_string(i) + ".dcm", "像素数据校验失败"});
  return r;
}

}  // namespace selvane::ui
