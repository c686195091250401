// A main window for workspace tests: posted steps wait until the test runs them, and the open
// panel answers what the test set.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "workspace/jobs.h"

namespace selvane::testing {

class testWindow final : public workspaceWindow {
 public:
  void post(step fn) override { posted.post(std::move(fn)); }
  Result<std::vector<std::string>> openPanel(const openPanelSettings& settings) override {
    asked.push_back(settings);
    return panelAnswer;
  }
  Result<std::string> savePanel(const savePanelSettings& settings) override {
    saveAsked.push_back(settings);
    return saveAnswer;
  }
  void showAndFocus() override { ++raised; }

  manualPoster posted;
  Result<std::vector<std::string>> panelAnswer = std::vector<std::string>{};
  std::vector<openPanelSettings> asked;
  Result<std::string> saveAnswer = std::string{};
  std::vector<savePanelSettings> saveAsked;
  int raised = 0;
};

// Sets an environment variable for one scope, then puts the old value back.
class scopedEnv {
 public:
  scopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~scopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace selvane::testing
