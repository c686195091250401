#include "platform/update_fetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace selvane::update {

bool isHttpsAddress(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

Fetch::Fetch(QNetworkAccessManager& network, QUrl url, FetchLimits limits, TrustedCertificates trusted, Sink sink,
             QObject* parent)
    : QObject(parent),
      network_(network),
      url_(std::move(url)),
      limits_(limits),
      trusted_(std::move(trusted)),
      sink_(std::move(sink)) {
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { fail(QStringLiteral("连接更新服务器超时")); });
}

Fetch::~Fetch() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void Fetch::start() {
  if (!isHttpsAddress(url_)) {
    // Queued, so that finished never arrives inside start().
    QMetaObject::invokeMethod(this, [this] { fail(QStringLiteral("更新地址不是 HTTPS 地址")); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request(url_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(limits_.maxRedirects);
  // Compressed bodies would let a small transfer expand past the cap before it is counted.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!trusted_.isEmpty()) tls.addCaCertificates(trusted_);
  request.setSslConfiguration(tls);
  if (limits_.idleTimeout.count() > 0) request.setTransferTimeout(static_cast<int>(limits_.idleTimeout.count()));

  deadline_.start(limits_.deadline);
  reply_ = network_.get(request);
  reply_->setReadBufferSize(256 * 1024);
  connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) {
    if (isHttpsAddress(target)) {
      emit reply_->redirectAllowed();
    } else {
      fail(QStringLiteral("更新服务器重定向到了非 HTTPS 地址"));
    }
  });
  connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
    if (!reply_) return;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limits_.maxBytes) fail(QStringLiteral("更新服务器的回复超过大小上限"));
  });
  connect(reply_, &QNetworkReply::readyRead, this, &Fetch::onReadyRead);
  connect(reply_, &QNetworkReply::finished, this, &Fetch::onFinished);
}

void Fetch::cancel() { fail(QStringLiteral("已取消")); }

void Fetch::fail(const QString& error) {
  if (done_) return;
  done_ = true;
  deadline_.stop();
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
  }
  emit finished(error);
}

void Fetch::onReadyRead() {
  if (done_ || !reply_) return;
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 0 && status != 200) return;  // the error page is not the body; onFinished reports it
  const QByteArray chunk = reply_->readAll();
  received_ += chunk.size();
  if (received_ > limits_.maxBytes) return fail(QStringLiteral("更新服务器的回复超过大小上限"));
  if (!chunk.isEmpty() && !sink_(chunk)) return fail(QStringLiteral("无法保存下载的数据"));
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  emit progress(received_, length.isValid() ? length.toLongLong() : -1);
}

void Fetch::onFinished() {
  if (done_ || !reply_) return;
  onReadyRead();
  if (done_) return;
  QNetworkReply* reply = reply_;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError) {
    return fail(QStringLiteral("无法连接更新服务器：%1").arg(reply->errorString()));
  }
  if (status != 200) return fail(QStringLiteral("更新服务器回复了状态 %1").arg(status));
  // A body cut short by a closed connection is reported by Qt as an error above; a declared
  // length that was not reached is one too.
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid() && length.toLongLong() != received_) return fail(QStringLiteral("更新服务器的回复不完整"));
  done_ = true;
  deadline_.stop();
  reply->disconnect(this);
  reply->deleteLater();
  reply_ = nullptr;
  emit finished(QString());
}

std::expected<QByteArray, QString> fetchBody(const QUrl& url, const FetchLimits& limits,
                                             const TrustedCertificates& trusted) {
  QNetworkAccessManager network;
  network.setProxy(QNetworkProxy::NoProxy);
  QByteArray body;
  QString error;
  QEventLoop loop;
  Fetch fetch(network, url, limits, trusted, [&body](const QByteArray& chunk) {
    body += chunk;
    return true;
  });
  QObject::connect(&fetch, &Fetch::finished, &loop, [&](const QString& text) {
    error = text;
    loop.quit();
  });
  fetch.start();
  loop.exec();
  if (!error.isEmpty()) return std::unexpected(error);
  return body;
}

}  // namespace selvane::update
