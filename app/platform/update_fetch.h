// One HTTPS GET for the update service: HTTPS only, redirects only to HTTPS, a cap on the body and
// a deadline for the whole transfer. The bytes go to a sink as they arrive; nothing here trusts them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <expected>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace selvane::update {

struct FetchLimits {
  qint64 maxBytes = 0;
  std::chrono::milliseconds deadline{8000};
  int maxRedirects = 5;
  std::chrono::milliseconds idleTimeout{0};  // none when zero
};

// Extra certificate authorities to trust besides the system's (empty outside tests).
using TrustedCertificates = QList<QSslCertificate>;

// Asynchronous; lives on the thread that made it. finished is emitted exactly once, with an empty
// text on success or the user's message; after an error the sink has seen only part of a body.
class Fetch : public QObject {
  Q_OBJECT
 public:
  // The sink takes each chunk; false stops the transfer (its own error, e.g. a full disk).
  using Sink = std::function<bool(const QByteArray& chunk)>;

  Fetch(QNetworkAccessManager& network, QUrl url, FetchLimits limits, TrustedCertificates trusted, Sink sink,
        QObject* parent = nullptr);
  ~Fetch() override;
  void start();
  void cancel();  // finishes with "已取消"

 signals:
  void progress(qint64 received, qint64 total);
  void finished(const QString& error);

 private:
  void fail(const QString& error);
  void onReadyRead();
  void onFinished();

  QNetworkAccessManager& network_;
  QUrl url_;
  FetchLimits limits_;
  TrustedCertificates trusted_;
  Sink sink_;
  QPointer<QNetworkReply> reply_;
  QTimer deadline_;
  qint64 received_ = 0;
  bool done_ = false;
};

// Fetches a small body on the calling thread (any thread), waiting in a local event loop.
std::expected<QByteArray, QString> fetchBody(const QUrl& url, const FetchLimits& limits,
                                             const TrustedCertificates& trusted);

// The address must be an absolute HTTPS address with a host.
bool isHttpsAddress(const QUrl& url);

}  // namespace selvane::update
