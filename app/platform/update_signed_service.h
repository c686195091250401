// The signed update service behind updateService: a background check of the configured HTTPS feed that answers
// the offered version (only a signed manifest newer than the running version counts), a change
// notification, the check-for-updates menu item and the service's own update window. With no feed
// address configured the service is off and makes no network request.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/update_fetch.h"
#include "platform/update_manifest.h"
#include "platform/update_service.h"

class QAction;
class QWidget;

namespace selvane {

class UpdateWindow;

// The budget the application gives one background check.
inline constexpr std::chrono::milliseconds kUpdateCheckBudget{8000};

struct signedUpdateSettings {
  QString feed;            // HTTPS address of the manifest; empty turns the service off
  QString publicKey;       // Ed25519, 44 Base64 characters
  QString currentVersion;  // the running program's version
  QString downloadDir;     // where a verified package is kept
  QString executablePath;  // the running program, to find a self-contained install
  qint64 packageCap = qint64{1} << 30;
  update::TrustedCertificates trusted;  // besides the system's; for tests
};

// The build's settings: the feed and key chosen at configure time, the application's version and
// executable, and a download folder in the user's cache.
signedUpdateSettings buildUpdateSettings(const updateSettings& build);

class signedUpdateService final : public updateService {
  Q_OBJECT
 public:
  // Refuses settings it cannot use (a key that is not 32 bytes, a feed that is not HTTPS).
  static std::expected<std::unique_ptr<signedUpdateService>, std::string> create(signedUpdateSettings settings);
  ~signedUpdateService() override;

  bool enabled() const override { return enabled_; }

  // One check of the feed; blocks the calling thread (any thread) for at most the deadline. Off:
  // answers no offer at once.
  Result<updateOffer> check(std::chrono::milliseconds deadline = kUpdateCheckBudget) override;

  // The user-initiated check: shows the service's own update window, which checks again.
  void showUpdateWindow() override;

  // For the update window (UI thread).
  const signedUpdateSettings& settings() const { return settings_; }
  // A feed body checked: the verified manifest when it offers a newer version, else none.
  std::expected<std::optional<update::Manifest>, std::string> evaluate(const QByteArray& body) const;
  QString currentVersion() const;
  // The window's own check found this offer (none: up to date).
  void offerSeen(const std::optional<update::Manifest>& offer);
  // A new version was installed: it is what the next start runs, so it is no longer offered.
  void installed(const update::Manifest& manifest);
  UpdateWindow* window() const;

 private:
  signedUpdateService(signedUpdateSettings settings, update::PublicKey key);

  signedUpdateSettings settings_;
  update::PublicKey key_{};
  bool enabled_ = false;
  mutable std::mutex lock_;  // current_ and lastOffer_: checks run on background threads
  QString current_;
  std::string lastOffer_;
  QPointer<QWidget> window_;  // an UpdateWindow
};

}  // namespace selvane
