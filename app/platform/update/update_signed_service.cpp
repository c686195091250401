/*
 * Turns the build's update configuration into settings, checks them once in create, and then
 * serves checks of a signed feed. A check fetches the manifest body and hands it to evaluate,
 * which verifies it, enforces the size cap and the replay check on its issue time, and keeps it
 * only when its version is newer than the running one. lock_ guards the running version and the
 * last offer, because checks run on background threads while the window and installed() run on the
 * UI thread. changed() is emitted only when the window's offer differs from the last one or after
 * an install.
 */
#include "platform/update/update_signed_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWidget>

#include "platform/update/update_package.h"
#include "platform/update/update_state.h"
#include "platform/update/update_window.h"

namespace selvane {

signedUpdateSettings buildUpdateSettings(const updateSettings& build) {
  signedUpdateSettings settings;
  settings.feed = QString::fromStdString(build.feed);
  settings.publicKey = QString::fromStdString(build.key);
  settings.currentVersion = QCoreApplication::applicationVersion();
  settings.executablePath = QCoreApplication::applicationFilePath();
  settings.downloadDir =
      QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath("selvane/updates");
  // Not the cache: what is remembered against replays must outlive a cleared cache.
  const QString state = qEnvironmentVariable("XDG_STATE_HOME");
  // Only an absolute XDG_STATE_HOME is used: with "state" or an empty value, the folder becomes
  // ~/.local/state/selvane/updates.
  settings.stateDir =
      QDir(QDir::isAbsolutePath(state) ? state : QDir::home().filePath(".local/state")).filePath("selvane/updates");
  return settings;
}

// With an empty feed nothing is validated, the key stays value-initialised and no folder hold is
// taken; check then returns before any network use.
Result<std::unique_ptr<signedUpdateService>> signedUpdateService::create(signedUpdateSettings settings) {
  update::ed25519Key key{};
  if (!settings.feed.isEmpty()) {
    if (!update::isHttpsAddress(QUrl(settings.feed, QUrl::StrictMode))) return fail("更新地址不是 HTTPS 地址");
    const auto decoded = update::decodePublicKey(settings.publicKey.toStdString());
    if (!decoded) return std::unexpected(decoded.error());
    key = *decoded;
    // Validated here because evaluate compares every offered version against this one.
    if (!update::parseVersion(settings.currentVersion.toStdString())) return fail("程序版本号无效");
  }
  update::runningFolderHold hold;
  if (!settings.feed.isEmpty()) {
    // What a killed install left is removed at start-up too, unless another instance is installing.
    if (const auto install = update::findSelfContainedInstall(settings.executablePath.toStdString()))
      update::removeInstallLeftovers(*install);
    hold = update::holdRunningFolder(settings.executablePath.toStdString());
  }
  // new rather than std::make_unique, because the constructor is private.
  std::unique_ptr<signedUpdateService> service(new signedUpdateService(std::move(settings), key));
  service->runningHold_ = std::move(hold);
  return service;
}

// Reading settings_ after the move is sound: it is declared before enabled_ and current_, so it is
// initialised first.
signedUpdateService::signedUpdateService(signedUpdateSettings settings, update::ed25519Key key)
    : settings_(std::move(settings)),
      key_(key),
      enabled_(!settings_.feed.isEmpty()),
      current_(settings_.currentVersion) {}

// window_ is a QPointer, so a window destroyed elsewhere reads as null here and the delete does
// nothing.
signedUpdateService::~signedUpdateService() { delete window_.data(); }

QString signedUpdateService::currentVersion() const {
  std::lock_guard guard(lock_);
  return current_;
}

// The issue time is admitted before the versions are compared, so a verified manifest that offers
// nothing still advances the remembered time. stateLock_ serialises this process's checks around
// that read-compare-write.
Result<std::optional<update::releaseManifest>> signedUpdateService::evaluate(const QByteArray& body) {
  const auto now = settings_.clock();
  auto manifest =
      update::verifyManifest(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), key_, now);
  if (!manifest) return std::unexpected(manifest.error());
  // With the default cap of 1 << 30, a manifest declaring 1073741825 bytes is refused before any
  // state is touched.
  if (manifest->size > static_cast<std::uint64_t>(settings_.packageCap)) return fail("更新包超过大小上限");
  {
    std::lock_guard guard(stateLock_);
    auto admitted = update::admitIssued(settings_.stateDir.toStdString(), manifest->issued, now);
    if (!admitted) return std::unexpected(admitted.error());
  }
  // This goes through currentVersion(), so after installed() the new version counts as running and
  // is not offered again.
  const auto running = update::parseVersion(currentVersion().toStdString());
  const auto offered = update::parseVersion(manifest->version);
  // The version is signed, so an older or replayed manifest offers nothing.
  if (!running || !offered || update::compareVersions(*offered, *running) <= 0) return std::nullopt;
  return std::optional<update::releaseManifest>(std::move(*manifest));
}

// check records lastOffer_ but never emits changed(); only offerSeen and installed notify.
Result<updateOffer> signedUpdateService::check(std::chrono::milliseconds deadline) {
  if (!enabled_) return updateOffer{};
  const update::fetchLimits limits{static_cast<qint64>(update::manifestCap), deadline};
  const auto body = update::fetchBody(QUrl(settings_.feed, QUrl::StrictMode), limits, settings_.trusted);
  if (!body) return std::unexpected(body.error());
  const auto offer = evaluate(*body);
  if (!offer) return std::unexpected(offer.error());
  updateOffer answer;
  if (*offer) answer = updateOffer{true, (*offer)->version};
  std::lock_guard guard(lock_);
  lastOffer_ = answer.version;
  return answer;
}

// An empty version stands for "up to date", so two up-to-date results in a row emit nothing. The
// signal is emitted after lock_ is released.
void signedUpdateService::offerSeen(const std::optional<update::releaseManifest>& offer) {
  const std::string version = offer ? offer->version : std::string();
  {
    std::lock_guard guard(lock_);
    if (version == lastOffer_) return;
    lastOffer_ = version;
  }
  emit changed();
}

void signedUpdateService::installed(const update::releaseManifest& manifest, const std::string& folder) {
  // Written without a lock: the header limits this to the UI thread.
  installedFolder_ = folder;
  {
    std::lock_guard guard(lock_);
    current_ = QString::fromStdString(manifest.version);
  }
  emit changed();
}

// The static_cast holds because showUpdateWindow is the only place that sets window_, always to an
// UpdateWindow.
UpdateWindow* signedUpdateService::window() const { return static_cast<UpdateWindow*>(window_.data()); }

void signedUpdateService::showUpdateWindow() {
  if (!enabled_) return;
  // Created once and reused while it lives; after it is destroyed, QPointer reads null and a fresh
  // window is made.
  if (!window_) window_ = new UpdateWindow(*this);
  window_->show();
  window_->raise();
  window_->activateWindow();
  window()->startCheck();
}

}  // namespace selvane
