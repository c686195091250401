// The output-directory choice: the folder panel on the job's task, the preference written there,
// and the new directory applied on the UI thread.
#include "workspace/output_preferences.h"
#include "workspace/workspace.h"

namespace selvane {

openPanelSettings outputPanelSettings() {
  openPanelSettings s;
  s.title = "选择输出目录";
  s.buttonLabel = "保存到这里";
  s.message = "请使用源目录之外的独立目录。";
  s.chooseFolders = true;
  s.multipleSelection = false;
  s.showHiddenFiles = false;
  s.createFolders = true;
  s.packagesAsFolders = false;
  return s;
}

void Workspace::chooseOutput() {
  start("选择输出目录", [window = win]() -> jobAnswer {
    auto chosen = window->openPanel(outputPanelSettings());
    if (!chosen) return {{}, chosen.error()};
    if (chosen->empty()) return {};
    std::string path = chosen->front();
    const bool remembered = !rememberOutputDirectory(path).has_value();
    return {[path = std::move(path), remembered](Workspace& w) {
              if (path != w.output) {
                w.output = path;
                w.invalidate();
              }
              if (!remembered) w.err = "本次输出目录已选择，但未能记住设置；下次启动需重新选择。";
            },
            std::nullopt};
  });
}

}  // namespace selvane
