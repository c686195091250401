/*
 * Exercises the signed update service against the fixture's local feed server. The tests cover
 * which versions are offered and how each kind of bad reply maps to an error message. They also
 * cover refusing manifests issued before the newest one seen, which is kept in a state folder on
 * disk. The last tests cover the check deadline, running on another thread, and which settings
 * switch the service off or are refused.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/update/update_signed_service.h"
#include "platform/update/update_state.h"
#include "update_feed_fixture.h"

namespace selvane {
namespace {

using testing::answerKind;
using testing::feedPath;
using testing::serverResponse;

class UpdateCheck : public testing::UpdateFeedTest {};

TEST_F(UpdateCheck, OffersOnlyANewerSignedVersion) {
  struct Case {
    const char* version;
    bool offered;
  };
  for (const Case c : {Case{"0.3.8", true}, {"0.10.0", true}, {"0.3.7", false}, {"0.3.7.0", false}, {"0.3.6", false}}) {
    server.route(feedPath, {200, signedFor(c.version, key)});
    const auto offer = service()->check();
    ASSERT_TRUE(offer) << c.version << ": " << offer.error().message;
    EXPECT_EQ(offer->available, c.offered) << c.version;
    // The offered version is echoed back; when nothing is offered it is empty.
    EXPECT_EQ(offer->version, c.offered ? c.version : "") << c.version;
  }
}

TEST_F(UpdateCheck, EveryBadAnswerIsAnErrorAndNoOffer) {
  const QByteArray good = signedFor("0.3.8", key);
  QByteArray tampered = good;
  // Editing the version inside an already signed body leaves a signature that no longer matches.
  tampered.replace("0.3.8", "0.3.9");
  struct Case {
    serverResponse response;
    std::string error;
  };
  const std::string cap = "更新服务器的回复超过大小上限";
  // The two cap cases differ: one declares an oversized length, the other has no declared length,
  // so the cap must hold on the bytes actually received.
  const std::vector<Case> cases = {
      {{200, tampered}, "更新信息的签名无效"},
      {{200, signedFor("0.3.8", testing::makeSigningKey())}, "更新信息的签名无效"},
      {{200, good, answerKind::truncated}, "与更新服务器的连接在传输中被中断"},
      {{200, good.left(good.size() / 2), answerKind::noLength}, "更新信息格式无效"},
      {{200, QByteArray(static_cast<qsizetype>(update::manifestCap) + 1, ' ')}, cap},
      {{200, good + QByteArray(static_cast<qsizetype>(update::manifestCap), ' '), answerKind::noLength}, cap},
      {{404, good}, "更新服务器回复了状态 404"},
  };
  for (const auto& c : cases) {
    server.route(feedPath, c.response);
    const auto offer = service()->check();
    ASSERT_FALSE(offer) << c.error;
    // Messages are matched by prefix, since detail may follow them.
    EXPECT_TRUE(offer.error().message.starts_with(c.error)) << offer.error().message;
  }
}

TEST_F(UpdateCheck, RefusesAManifestOlderThanTheNewestSeen) {
  // Each call builds a fresh service, so anything remembered between checks must come from disk.
  const auto offered = [&](const QByteArray& body) {
    server.route(feedPath, {200, body});
    return service()->check();
  };
  // The third argument sets how long ago each manifest was issued: 0.3.9 at 60 seconds is the most
  // recent, the others are older.
  const QByteArray later = signedFor("0.3.9", key, 60);
  const QByteArray earlier = signedFor("0.3.8", key, 3600);      // older, still valid
  const QByteArray running = signedFor("0.3.7", key, 2 * 3600);  // would freeze updates
  const std::string replay = "更新信息早于此前收到的更新信息，已拒绝";
  // Nothing is stored yet, so the older manifest is accepted.
  ASSERT_EQ(offered(earlier).value().version, "0.3.8") << "nothing seen yet";
  ASSERT_EQ(offered(later).value().version, "0.3.9");
  // Once the 60-second-old issue time is stored, both earlier-issued manifests are refused, though
  // still signed and unexpired.
  for (const QByteArray& body : {earlier, running}) {
    const auto refused = offered(body);  // a fresh service: the newest issue time is kept on disk
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, replay);
  }
  // Repeating the stored manifest passes, so an issue time equal to the newest seen is not
  // refused.
  EXPECT_EQ(offered(later).value().version, "0.3.9") << "the newest one again";
  const auto state = std::filesystem::status(stateTemp.filePath(QStringLiteral("state")).toStdString());
  // owner_all is mode 0700, readable by the owner alone.
  EXPECT_EQ(state.permissions(), std::filesystem::perms::owner_all) << "a private state folder";

  server.route(feedPath, {200, signedBody(
                                   [&] {
                                     auto expired =
                                         testing::manifestFor("0.4.0", package, server.url("/p.tar").toStdString());
                                     expired.expires = testing::secondsAgo(10);
                                     // Issued about 3610 seconds ago, earlier than the stored
                                     // 60-second one, yet the expected error is expiry, so expiry
                                     // is checked before the replay rule.
                                     expired.issued = expired.expires - 3600;
                                     return expired;
                                   }(),
                                   key)});
  const auto expired = service()->check();
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "更新信息已过期");
}

TEST_F(UpdateCheck, ASilentServerEndsAtTheDeadline) {
  server.route(feedPath, {200, {}, answerKind::silent});
  QElapsedTimer clock;
  clock.start();
  const auto offer = service()->check(std::chrono::milliseconds(400));
  ASSERT_FALSE(offer);
  EXPECT_EQ(offer.error().message, "连接更新服务器超时");
  // The 400 ms deadline must end the check well under three seconds, and the default deadline
  // stays at eight seconds.
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_EQ(updateCheckDeadline, std::chrono::seconds(8));
}

TEST_F(UpdateCheck, RunsOnABackgroundThread) {
  server.route(feedPath, {200, signedFor("0.4.0", key)});
  auto updates = service();
  // Starts as an error, so a task that never assigns the result fails the assertion.
  Result<updateOffer> offer = std::unexpected(Error{"not run"});
  std::thread task([&] { offer = updates->check(); });
  task.join();
  ASSERT_TRUE(offer) << offer.error().message;
  EXPECT_EQ(offer->version, "0.4.0");
}

TEST(UpdateServiceSettings, AnEmptyFeedTurnsTheServiceOff) {
  // With an empty key and with a valid key alike, an empty feed gives the switched-off service, so
  // the key is not checked.
  for (const std::string& key : {std::string(), testing::makeSigningKey().base64()}) {
    auto service = registerUpdateService({"", key}).value();
    EXPECT_FALSE(service->enabled());
    const auto offer = service->check(updateCheckDeadline);
    ASSERT_TRUE(offer);
    EXPECT_FALSE(offer->available);
  }
  // create itself accepts default settings with no feed, and showing the window then creates none.
  auto service = signedUpdateService::create({}).value();
  service->showUpdateWindow();
  EXPECT_EQ(service->window(), nullptr);
}

TEST(UpdateServiceSettings, RefusesAFeedOrKeyItCannotUse) {
  const std::string key = testing::makeSigningKey().base64();
  struct Case {
    const char *feed, *key;
  };
  // Refused cases: a plain http feed, a feed without a scheme, an empty key, and a four-character
  // key far shorter than 44 characters.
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
  // An https feed with a valid key registers an enabled service.
  auto registered = registerUpdateService({"https://updates.test/updates/releases/update-linux-amd64.json", key});
  ASSERT_TRUE(registered) << registered.error().message;
  EXPECT_TRUE((*registered)->enabled());
}

}  // namespace
}  // namespace selvane
