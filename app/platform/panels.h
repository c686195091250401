// The main window's services to the workspace on Qt: steps posted from any thread run on the UI
// thread and are followed by a sync, the open and save panels are QFileDialogs shown on the UI thread
// for a background task that waits for the answer, the window is brought forward, and first frames
// become the toolkit's images.
#pragma once

#include <functional>
#include <memory>

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

#include "workspace/jobs.h"

namespace selvane {

class mainWindowServices final : public workspaceWindow {
 public:
  // context lives as long as the process (posted steps run in its thread); parent: the panels'
  // parent window; afterStep: the window's sync request; makeBitmap: the screens' image of a first
  // frame, made on the task that rendered it, given from above so that this layer needs no screen.
  mainWindowServices(QObject* context, std::function<QWidget*()> parent, std::function<void()> afterStep,
                     std::function<bitmap(const PreviewRaster&)> makeBitmap);
  void post(step fn) override;
  Result<std::vector<std::string>> openPanel(const openPanelSettings& settings) override;
  Result<std::string> savePanel(const savePanelSettings& settings) override;
  void showAndFocus() override;
  bitmap toBitmap(PreviewRaster raster) const override;

 private:
  QObject* context_;
  std::function<QWidget*()> parent_;
  std::function<void()> afterStep_;
  std::function<bitmap(const PreviewRaster&)> makeBitmap_;
};

// Qt's own texts (the panels' labels, buttons, tooltips and columns) in the locale's language; none
// when Qt's translation for it is not installed.
std::unique_ptr<QTranslator> toolkitTranslator(const QLocale& locale);

// Shows the panel now (UI thread) and answers the chosen paths, empty when cancelled.
std::vector<std::string> showOpenPanel(QWidget* parent, const openPanelSettings& settings);
// The same for the save panel: the chosen path, empty when cancelled.
std::string showSavePanel(QWidget* parent, const savePanelSettings& settings);

}  // namespace selvane
