// One HTTPS GET for the update service: HTTPS only, redirects only to HTTPS, a cap on the body and
// on every reply's head, a time limit for every head and deadlines for the transfer. The system's
// HTTP proxy, when it names one, is passed through with CONNECT, and TLS with the same checks runs
// to the server inside the tunnel. The bytes go to a sink as they arrive; nothing here trusts them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "workspace/engine_types.h"

class QSslSocket;

namespace selvane::update {

// The proxies for an address, best first, or none when no answer can be had now. It may block for
// long (a PAC script on a server that never answers), so a fetch asks it on a thread of its own;
// without an answer the fetch goes direct.
using proxyLookup = std::function<std::optional<QList<QNetworkProxy>>(const QUrl& url)>;

// The lookup asked at most once at a time: while an earlier question is unanswered it answers none
// at once, so that no later fetch waits behind it (Qt's system lookup runs one question at a time,
// and a slow PAC server would hold every later one). Once that answer came, it asks again.
proxyLookup oneAtATime(std::function<QList<QNetworkProxy>(const QUrl& url)> ask);

// A proxy setting ("[scheme://][user[:password]@]host[:port][/...]") as a log may show it: its
// scheme, host and port only, whatever characters the user name and password hold.
std::string shownProxySetting(const QByteArray& setting);

// The system's proxies, one question at a time for the whole process.
std::optional<QList<QNetworkProxy>> systemProxies(const QUrl& url);

struct fetchLimits {
  qint64 maxBytes = 0;
  // The whole transfer's, from start(); zero: none, the heads then have only their own limit.
  std::chrono::milliseconds deadline{8000};
  int maxRedirects = 5;
  // When set (a package's signed size), the body is exactly this long: a declared length that
  // differs, or a connection that ends before it, fails at once.
  qint64 exactBytes = -1;
  // When set, the transfer ends once a window brought fewer bytes of the body than the floor over
  // the time it lasted. The windows follow each other from the end of the final reply's head.
  qint64 minBytesPerSecond = 0;
  std::chrono::milliseconds rateWindow{8000};
  // When set, the body must be whole within this time from the end of the final reply's head.
  std::chrono::milliseconds bodyDeadline{0};
  // Every request, each redirect's too, must have its reply's whole head within this time, and
  // that head may be no larger than these caps. The time includes the proxy lookup, the
  // connection and the tunnel.
  std::chrono::milliseconds headDeadline{5000};
  qsizetype maxHeadBytes = 16 * 1024;
  int maxHeadLines = 64;
  proxyLookup proxies = systemProxies;
};

// A package download: exactly the signed size; from the end of the final head, 8 s plus that size
// at 64 KiB/s for the body, and that rate as the floor over every 8 s, so that a trickle cannot hold
// the download open. Redirects and heads have only their own limits, so that slow ones do not eat
// into the body's time.
fetchLimits downloadLimits(std::uint64_t size);

// Extra certificate authorities to trust besides the system's (empty outside tests).
using trustedCertificates = QList<QSslCertificate>;

// Asynchronous; lives on the thread that made it, which needs an event loop. finished is emitted
// exactly once, with an empty text on success or the user's message; after an error the sink has
// seen only part of a body. The request is HTTP/1.0, so that the body is never chunked and ends at
// its declared length or, without one, at the server's TLS close_notify (a bare TCP close cuts it).
class httpsFetch : public QObject {
  Q_OBJECT
 public:
  // The sink takes each chunk; false stops the transfer (its own error, e.g. a full disk).
  using chunkSink = std::function<bool(const QByteArray& chunk)>;

  httpsFetch(QUrl url, fetchLimits limits, trustedCertificates trusted, chunkSink sink, QObject* parent = nullptr);
  ~httpsFetch() override;
  void start();
  void cancel();  // finishes with "已取消"

 signals:
  void progress(qint64 received, qint64 total);
  void finished(const QString& error);

 private:
  struct pendingLookup;

  void request(const QUrl& url);
  void proxyFound(const std::shared_ptr<pendingLookup>& lookup, const std::optional<QList<QNetworkProxy>>& answer);
  void connectToPeer();
  void forgetLookup();
  void timedOut(bool wholeTransfer);
  void dropSocket();
  void fail(const QString& error);
  void succeed();
  void finish(const QString& error);
  void onReadyRead();
  void onClosed();
  bool collectHead();
  bool readHead();
  void openTunnel(int status);
  bool proxying() const;  // talking to the proxy, before its tunnel is open
  void readBody(const QByteArray& bytes);
  void checkRate();
  QString cutMessage() const;
  QString damagedMessage() const;

  QUrl url_;
  fetchLimits limits_;
  trustedCertificates trusted_;
  chunkSink sink_;
  QPointer<QSslSocket> socket_;
  QTimer deadline_;
  QTimer head_;
  QTimer body_;
  QTimer rate_;
  QElapsedTimer rateClock_;
  QByteArray headBuffer_;
  std::shared_ptr<pendingLookup> lookup_;  // while the proxy of this request is being asked for
  QNetworkProxy proxy_;                    // the HTTP proxy of this request, or NoProxy
  bool proxyNoted_ = false;                // an unused proxy setting has been logged
  bool directNoted_ = false;               // going direct for want of a lookup's answer has been logged
  bool tunnelled_ = false;                 // through the proxy's tunnel, or straight to the server
  bool closeNotified_ = false;
  bool serverAlerted_ = false;  // a TLS alert came from the far end: it spoke TLS
  bool inBody_ = false;
  qint64 declared_ = -1;  // the reply's Content-Length, -1 when none
  int redirects_ = 0;
  qint64 received_ = 0;
  qint64 receivedAtRateMark_ = 0;
  bool done_ = false;
};

// Fetches a small body on the calling thread (any thread), waiting in a local event loop.
Result<QByteArray> fetchBody(const QUrl& url, const fetchLimits& limits, const trustedCertificates& trusted);

// The address must be an absolute HTTPS address with a host.
bool isHttpsAddress(const QUrl& url);

}  // namespace selvane::update
