// The signed update service behind updateService: a background check of the configured HTTPS feed that answers
// the offered version (only a signed manifest newer than the running version counts), a change
// notification, the check-for-updates menu item and the service's own update window. With no feed
// address configured the service is off and makes no network request.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/update/update_fetch.h"
#include "platform/update/update_manifest.h"
#include "platform/update/update_package.h"
#include "platform/update/update_service.h"
#include "workspace/engine_types.h"
#include "workspace/update_check.h"

class QAction;
class QWidget;

namespace selvane {

class UpdateWindow;

struct signedUpdateSettings {
  QString feed;            // HTTPS address of the manifest; empty turns the service off
  QString publicKey;       // Ed25519, 44 Base64 characters
  QString currentVersion;  // the running program's version
  QString downloadDir;     // where a verified package is kept (private, 0700)
  QString stateDir;        // what the service remembers between runs (private, 0700)
  QString executablePath;  // the running program, to find a self-contained install
  qint64 packageCap = qint64{1} << 30;
  update::trustedCertificates trusted;  // besides the system's; for tests
  // The wall clock that freshness is judged by; tests move it instead of waiting for it.
  std::function<std::chrono::sys_seconds()> clock = [] {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  };
  // The install, called on the window's background task; tests hold it there.
  std::function<Result<std::string>(const update::selfContainedInstall&, const std::string&,
                                    const update::releaseManifest&)>
      install = update::installPackage;
};

// The build's settings: the feed and key chosen at configure time, the application's version and
// executable, a download folder in the user's cache and a state folder in the user's state folder.
signedUpdateSettings buildUpdateSettings(const updateSettings& build);

class signedUpdateService final : public updateService {
  Q_OBJECT
 public:
  // Refuses settings it cannot use (a key that is not 32 bytes, a feed that is not HTTPS).
  static Result<std::unique_ptr<signedUpdateService>> create(signedUpdateSettings settings);
  ~signedUpdateService() override;

  bool enabled() const override { return enabled_; }

  // One check of the feed; blocks the calling thread (any thread) for at most the deadline. Off:
  // answers no offer at once.
  Result<updateOffer> check(std::chrono::milliseconds deadline = updateCheckDeadline) override;

  // The user-initiated check: shows the service's own update window, which checks again.
  void showUpdateWindow() override;

  // For the update window (UI thread).
  const signedUpdateSettings& settings() const { return settings_; }
  // A feed body checked: the verified manifest when it offers a newer version, else none. A
  // manifest issued before the newest one seen is refused; a newer issue time is remembered.
  Result<std::optional<update::releaseManifest>> evaluate(const QByteArray& body);
  QString currentVersion() const;
  // The window's own check found this offer (none: up to date).
  void offerSeen(const std::optional<update::releaseManifest>& offer);
  // A new version was installed into folder: it is what the next start runs, so it is no longer
  // offered, and a later install switches `current` on from that folder.
  void installed(const update::releaseManifest& manifest, const std::string& folder);
  // The folder this program's last install made, or empty (UI thread).
  const std::string& installedFolder() const { return installedFolder_; }
  UpdateWindow* window() const;

 private:
  signedUpdateService(signedUpdateSettings settings, update::ed25519Key key);

  signedUpdateSettings settings_;
  update::ed25519Key key_{};
  bool enabled_ = false;
  mutable std::mutex lock_;  // current_ and lastOffer_: checks run on background threads
  std::mutex stateLock_;     // the remembered issue time: one read-compare-write at a time
  QString current_;
  std::string lastOffer_;
  QPointer<QWidget> window_;  // an UpdateWindow
  std::string installedFolder_;
  update::runningFolderHold runningHold_;  // the running version's folder, in use while this program runs
};

}  // namespace selvane
