// The shared setting of the update service tests: a local HTTPS server the service trusts, a
// signing key, a package, and service settings pointing at the server's feed.
#pragma once

#include <memory>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "https_server.h"
#include "platform/update/update_signed_service.h"
#include "update_fixtures.h"

namespace selvane::testing {

inline constexpr char feedPath[] = "/updates/releases/update-linux-amd64.json";

class UpdateFeedTest : public ::testing::Test {
 protected:
  httpsServer server;
  QTemporaryDir stateTemp;
  signingKey key = makeSigningKey();
  QByteArray package = makePackage("0.3.8");

  // Running 0.3.7, trusting the server's certificate.
  signedUpdateSettings settingsFor(const QString& feed) const {
    signedUpdateSettings settings;
    settings.feed = feed;
    settings.publicKey = QString::fromStdString(key.base64());
    settings.currentVersion = QStringLiteral("0.3.7");
    settings.trusted = {server.certificate()};
    settings.stateDir = stateTemp.filePath(QStringLiteral("state"));
    return settings;
  }
  // A feed body offering the package at the server's /p.tar.
  QByteArray signedFor(const std::string& version, const QByteArray& signedPackage, const signingKey& by,
                       std::int64_t issuedAgo = 60) const {
    return signedBody(manifestFor(version, signedPackage, server.url("/p.tar").toStdString(), issuedAgo), by);
  }
  QByteArray signedFor(const std::string& version, const signingKey& by, std::int64_t issuedAgo = 60) const {
    return signedFor(version, package, by, issuedAgo);
  }
  std::unique_ptr<signedUpdateService> service(const QString& feed) const {
    return signedUpdateService::create(settingsFor(feed)).value();
  }
  std::unique_ptr<signedUpdateService> service() const { return service(server.url(feedPath)); }
};

}  // namespace selvane::testing
