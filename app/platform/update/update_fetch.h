// One HTTPS GET for the update service: HTTPS only, redirects only to HTTPS, a cap on the body and
// on every reply's head, a time limit for every head and a deadline for the whole transfer. The
// environment's HTTP proxy, when it sets one, is passed through with CONNECT, and TLS with the same
// checks runs to the server inside the tunnel. The bytes go to a sink as they arrive; nothing here
// trusts them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>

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

class QSslSocket;

namespace selvane::update {

struct fetchLimits {
  qint64 maxBytes = 0;
  std::chrono::milliseconds deadline{8000};
  int maxRedirects = 5;
  // When set (a package's signed size), the body is exactly this long: a declared length that
  // differs, or a connection that ends before it, fails at once.
  qint64 exactBytes = -1;
  // When set, the transfer ends once a window brought fewer bytes of the body than the floor over
  // the time it lasted. The windows follow each other from the end of the final reply's head.
  qint64 minBytesPerSecond = 0;
  std::chrono::milliseconds rateWindow{8000};
  // Every request, each redirect's too, must have its reply's whole head within this time, and
  // that head may be no larger than these caps.
  std::chrono::milliseconds headDeadline{5000};
  qsizetype maxHeadBytes = 16 * 1024;
  int maxHeadLines = 64;
};

// A package download: exactly the signed size, a deadline of 8 s plus that size at 64 KiB/s, and
// that rate as the floor over every 8 s, so that a trickle cannot hold the download open.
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
  void request(const QUrl& url);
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

  QUrl url_;
  fetchLimits limits_;
  trustedCertificates trusted_;
  chunkSink sink_;
  QPointer<QSslSocket> socket_;
  QTimer deadline_;
  QTimer head_;
  QTimer rate_;
  QElapsedTimer rateClock_;
  QByteArray headBuffer_;
  QNetworkProxy proxy_;     // the HTTP proxy of this request, or NoProxy
  bool tunnelled_ = false;  // through the proxy's tunnel, or straight to the server
  bool closeNotified_ = false;
  bool inBody_ = false;
  qint64 declared_ = -1;  // the reply's Content-Length, -1 when none
  int redirects_ = 0;
  qint64 received_ = 0;
  qint64 receivedAtRateMark_ = 0;
  bool done_ = false;
};

// Fetches a small body on the calling thread (any thread), waiting in a local event loop.
std::expected<QByteArray, QString> fetchBody(const QUrl& url, const fetchLimits& limits,
                                             const trustedCertificates& trusted);

// The address must be an absolute HTTPS address with a host.
bool isHttpsAddress(const QUrl& url);

}  // namespace selvane::update
