// The update service's own window: checks the feed, shows the offered version and its notes,
// downloads the package with a progress bar under the signed size, checks size and SHA-256 against
// the signed manifest, then installs into a self-contained per-user install or keeps the verified
// package and says where it is. The check of the written file and the install run on a background
// task while the window says so; closing the window waits for that task. Each stage and error is
// told to a screen reader as it comes (the status is a notification that Tab reaches), and Escape
// closes the window as its close button does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QWidget>

#include "platform/update/update_manifest.h"
#include "platform/update/update_package.h"

class QKeyEvent;
class QLabel;
class QShowEvent;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace selvane {

class signedUpdateService;
namespace update {
class httpsFetch;
}

class UpdateWindow : public QWidget {
  Q_OBJECT
 public:
  enum class windowStage { idle, checking, upToDate, offered, downloading, installing, installed, kept, failed };

  UpdateWindow(signedUpdateService& service, QWidget* parent = nullptr);
  ~UpdateWindow() override;

  // Checks the feed again unless a check or a download is under way.
  void startCheck();
  void startDownload();
  void cancelDownload();

  windowStage stage() const { return stage_; }
  QString statusText() const;
  QString notesText() const;
  QString keptPackage() const { return keptPackage_; }
  QPushButton* actionButton() const { return action_; }
  QLabel* statusLabel() const { return status_; }
  QProgressBar* progressBar() const { return progress_; }

 signals:
  void stageChanged(windowStage stage);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct installOutcome {
    windowStage stage = windowStage::failed;
    QString error;       // why it failed, or why a verified package was kept instead of installed
    QString package;     // the verified package, when kept
    std::string folder;  // the installed version's folder, when installed
  };
  void setStage(windowStage stage, const QString& status);
  void tellStatus(bool shownNow);
  void downloadFinished(const QString& error);
  void installFinished(const installOutcome& outcome);

  signedUpdateService& service_;
  QLabel* status_ = nullptr;
  QPlainTextEdit* notes_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* action_ = nullptr;
  QPushButton* close_ = nullptr;
  update::httpsFetch* fetch_ = nullptr;
  windowStage stage_ = windowStage::idle;
  bool justShown_ = false;  // the window came to be shown in this turn of the event loop, and told nothing since
  std::optional<update::releaseManifest> offer_;
  std::unique_ptr<update::packageWriter> writer_;
  QString keptPackage_;
  std::thread installer_;  // the check of the written file and the install
};

}  // namespace selvane
