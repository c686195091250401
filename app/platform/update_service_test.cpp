/*
 * Tests the signed update service against a local test server from the feed fixture. Each test
 * routes a canned Response to a path, builds a service and calls check. The tests cover offers
 * only for newer signed versions, redirects only to https, errors for bad signatures, sizes,
 * truncation and status, a deadline on a silent server, an untrusted certificate, a background
 * thread, and settings checks.
 */
#include "platform/update_signed_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <thread>

#include "update_feed_fixture.h"

namespace selvane {
namespace {

using testing::kFeedPath;
using testing::Response;

class UpdateCheck : public testing::UpdateFeedTest {
 protected:
  // value() throws if the settings are refused, which fails the test.
  std::unique_ptr<signedUpdateService> service(const QString& feed) {
    return signedUpdateService::create(settingsFor(feed)).value();
  }
  std::unique_ptr<signedUpdateService> service() { return service(server.url(kFeedPath)); }
  QByteArray signedFor(const std::string& version, const testing::SigningKey& by) const {
    return UpdateFeedTest::signedFor(version, package, by);
  }
};

TEST_F(UpdateCheck, OffersOnlyANewerSignedVersion) {
  struct Case {
    const char* version;
    bool offered;
  };
  for (const Case c : {Case{"0.3.8", true}, {"0.10.0", true}, {"0.3.7", false}, {"0.3.7.0", false}, {"0.3.6", false}}) {
    server.route(kFeedPath, {200, signedFor(c.version, key)});
    const auto offer = service()->check();
    ASSERT_TRUE(offer) << c.version << ": " << offer.error().message;
    EXPECT_EQ(offer->available, c.offered) << c.version;
    // A version not offered leaves version empty.
    EXPECT_EQ(offer->version, c.offered ? c.version : "") << c.version;
  }
}

TEST_F(UpdateCheck, FollowsRedirectsOnlyToHttps) {
  server.route("/moved", {302, {}, Response::Kind::Normal, server.url(kFeedPath).toUtf8()});
  server.route(kFeedPath, {200, signedFor("0.3.8", key)});
  const auto offer = service(server.url("/moved"))->check();
  ASSERT_TRUE(offer) << offer.error().message;
  EXPECT_TRUE(offer->available);

  // This is the same server and path but over http, so the redirect itself must be refused.
  const QByteArray plain = QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(kFeedPath).toUtf8();
  server.route("/downgraded", {302, {}, Response::Kind::Normal, plain});
  const int before = server.requests(kFeedPath);
  const auto refused = service(server.url("/downgraded"))->check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "更新服务器重定向到了非 HTTPS 地址");
  // The unchanged request count shows that the http target was never fetched.
  EXPECT_EQ(server.requests(kFeedPath), before);
}

TEST_F(UpdateCheck, EveryBadAnswerIsAnErrorAndNoOffer) {
  const QByteArray good = signedFor("0.3.8", key);
  QByteArray tampered = good;
  // Changing the version text inside the signed bytes breaks the signature.
  tampered.replace("0.3.8", "0.3.9");
  struct Case {
    Response response;
    std::string error;
  };
  // One byte over the cap with a length, and an over-long body without one, must both hit the cap.
  const std::string cap = "更新服务器的回复超过大小上限";
  const std::vector<Case> cases = {
      {{200, tampered}, "更新信息的签名无效"},
      {{200, signedFor("0.3.8", testing::makeSigningKey())}, "更新信息的签名无效"},
      {{200, good, Response::Kind::Truncated}, "无法连接更新服务器"},
      {{200, good.left(good.size() / 2), Response::Kind::NoLength}, "更新信息格式无效"},
      {{200, QByteArray(static_cast<qsizetype>(update::kManifestCap) + 1, ' ')}, cap},
      {{200, good + QByteArray(static_cast<qsizetype>(update::kManifestCap), ' '), Response::Kind::NoLength}, cap},
      {{404, good}, "无法连接更新服务器"},
  };
  for (const auto& c : cases) {
    server.route(kFeedPath, c.response);
    const auto offer = service()->check();
    ASSERT_FALSE(offer) << c.error;
    EXPECT_TRUE(offer.error().message.starts_with(c.error)) << offer.error().message;
  }
}

TEST_F(UpdateCheck, ASilentServerEndsAtTheDeadline) {
  server.route(kFeedPath, {200, {}, Response::Kind::Silent});
  QElapsedTimer clock;
  clock.start();
  // The 400 ms deadline, not the 8 s budget, ends the wait, and 3000 ms leaves room for a slow
  // machine.
  const auto offer = service()->check(std::chrono::milliseconds(400));
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error().message, "连接更新服务器超时");
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(kUpdateCheckBudget, std::chrono::seconds(8));
}

TEST_F(UpdateCheck, RefusesAnUntrustedCertificate) {
  server.route(kFeedPath, {200, signedFor("0.3.8", key)});
  auto settings = settingsFor(server.url(kFeedPath));
  // With no trusted certificates, the test server's certificate cannot be verified.
  settings.trusted.clear();
  EXPECT_FALSE(signedUpdateService::create(std::move(settings)).value()->check());
}

TEST_F(UpdateCheck, RunsOnABackgroundThread) {
  server.route(kFeedPath, {200, signedFor("0.4.0", key)});
  auto updates = service();
  Result<updateOffer> offer = std::unexpected(Error{"not run"});
  // check runs on a separate std::thread and its result is read after join.
  std::thread task([&] { offer = updates->check(); });
  task.join();
  ASSERT_TRUE(offer) << offer.error().message;
  EXPECT_EQ(offer->version, "0.4.0");
}

TEST(UpdateServiceSettings, AnEmptyFeedTurnsTheServiceOff) {
  // An empty feed switches the service off with or without a key. check then answers no offer and
  // no error.
  for (const std::string& key : {std::string(), testing::makeSigningKey().base64()}) {
    auto service = registerUpdateService({"", key}).value();
    EXPECT_FALSE(service->enabled());
    const auto offer = service->check(kUpdateCheckBudget);
    ASSERT_TRUE(offer);
    EXPECT_FALSE(offer->available);
  }
  // A service with default settings shows no window.
  auto service = signedUpdateService::create({}).value();
  service->showUpdateWindow();
  EXPECT_EQ(service->window(), nullptr);
}

TEST(UpdateServiceSettings, RefusesAFeedOrKeyItCannotUse) {
  const std::string key = testing::makeSigningKey().base64();
  struct Case {
    const char *feed, *key;
  };
  // Plain http, a missing scheme, an empty key and a four-character key must each be refused by
  // both constructors.
  for (const Case c : {Case{"http://updates.test/updates/releases/update-linux-amd64.json", key.c_str()},
                       {"updates.test/updates/releases/update-linux-amd64.json", key.c_str()},
                       {"https://updates.test/updates/releases/update-linux-amd64.json", ""},
                       {"https://updates.test/updates/releases/update-linux-amd64.json", "AAAA"}}) {
    signedUpdateSettings settings;
    settings.feed = QString::fromUtf8(c.feed);
    settings.publicKey = QString::fromUtf8(c.key);
    settings.currentVersion = QStringLiteral("0.3.7");
    EXPECT_FALSE(signedUpdateService::create(settings)) << c.feed << " " << c.key;
    EXPECT_FALSE(registerUpdateService({c.feed, c.key})) << c.feed << " " << c.key;
  }
  // An https feed with a generated key must give an enabled service.
  auto registered = registerUpdateService({"https://updates.test/updates/releases/update-linux-amd64.json", key});
  ASSERT_TRUE(registered) << registered.error().message;
  EXPECT_TRUE((*registered)->enabled());
}

}  // namespace
}  // namespace selvane
