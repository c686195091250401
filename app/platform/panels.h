// The main window as the workspace sees it on Qt: steps posted from any thread run on the UI
// thread and are followed by a sync, and the open panel is a QFileDialog shown on the UI thread for
// a background task that waits for the answer.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "workspace/jobs.h"

namespace selvane {

class qtWorkspaceWindow final : public workspaceWindow {
 public:
  // context lives as long as the process (posted steps run in its thread); parent: the panels'
  // parent window; afterStep: the window's sync request.
  qtWorkspaceWindow(QObject* context, std::function<QWidget*()> parent, std::function<void()> afterStep);
  void post(step fn) override;
  Result<std::vector<std::string>> openPanel(const openPanelSettings& settings) override;
  Result<std::string> savePanel(const savePanelSettings& settings) override;
  void showAndFocus() override;
  bitmap toBitmap(PreviewRaster raster) const override;

 private:
  QObject* context_;
  std::function<QWidget*()> parent_;
  std::function<void()> afterStep_;
};

// Shows the panel now (UI thread) and answers the chosen paths, empty when cancelled.
std::vector<std::string> showOpenPanel(QWidget* parent, const openPanelSettings& settings);
// The same for the save panel: the chosen path, empty when cancelled.
std::string showSavePanel(QWidget* parent, const savePanelSettings& settings);

}  // namespace selvane
