/*
 * Performs one guarded HTTPS GET: the address and every redirect must be HTTPS, the status must be
 * 200, the body is capped, and a deadline and an optional minimum rate stop slow transfers.
 * start() sends the request and wires the reply to onReadyRead and onFinished, which stream chunks
 * to the sink and emit progress. Each exit passes through fail() or the success tail of
 * onFinished, and both set done_, so finished is emitted once. fetchBody runs the same fetch
 * inside a local event loop to collect a whole body.
 */
#include "platform/update_fetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace selvane::update {

namespace {

QString statusMessage(int status) { return QStringLiteral("更新服务器回复了状态 %1").arg(status); }

// Only the kind of failure: Qt's error text carries the server's own words (its reason phrase).
QString transportMessage(QNetworkReply::NetworkError kind) {
  switch (kind) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("无法连接更新服务器：连接被拒绝");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("无法连接更新服务器：找不到服务器");
    case QNetworkReply::TimeoutError: return QStringLiteral("连接更新服务器超时");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("无法连接更新服务器：服务器证书无效");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("无法连接更新服务器：连接被中断");
    case QNetworkReply::TooManyRedirectsError: return QStringLiteral("无法连接更新服务器：重定向次数过多");
    // Other kinds report only their numeric enum value.
    default: return QStringLiteral("无法连接更新服务器（错误 %1）").arg(static_cast<int>(kind));
  }
}

// Statuses that may precede a redirect; metaDataChanged lets them through so the redirected
// handler can decide.
bool redirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The deadline is 8 s plus the time the size takes at 64 KiB/s: for 10 MiB, 10485760 × 1000 /
// 65536 = 160000 ms, so 168 s in all. Each 8 s window must bring at least 8 × 65536 = 524288
// bytes, and the body may not exceed size.
fetchLimits downloadLimits(std::uint64_t size) {
  constexpr std::uint64_t floor = 64 * 1024;
  fetchLimits limits;
  limits.maxBytes = static_cast<qint64>(size);
  limits.deadline = std::chrono::seconds(8) + std::chrono::milliseconds(static_cast<std::int64_t>(size * 1000 / floor));
  limits.minBytesPerSecond = static_cast<qint64>(floor);
  limits.rateWindow = std::chrono::seconds(8);
  return limits;
}

bool isHttpsAddress(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

httpsFetch::httpsFetch(QNetworkAccessManager& network, QUrl url, fetchLimits limits, trustedCertificates trusted,
                       chunkSink sink, QObject* parent)
    : QObject(parent),
      network_(network),
      url_(std::move(url)),
      limits_(limits),
      trusted_(std::move(trusted)),
      sink_(std::move(sink)) {
  // A single shot that covers the whole transfer, redirects included.
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { fail(QStringLiteral("连接更新服务器超时")); });
  connect(&rate_, &QTimer::timeout, this, &httpsFetch::checkRate);
}

// Disconnecting before abort() keeps the reply's final signals from reaching this object while it
// is being destroyed.
httpsFetch::~httpsFetch() {
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void httpsFetch::start() {
  if (!isHttpsAddress(url_)) {
    // Queued, so that finished never arrives inside start().
    QMetaObject::invokeMethod(
        this, [this] { fail(QStringLiteral("更新地址不是 HTTPS 地址")); }, Qt::QueuedConnection);
    return;
  }
  QNetworkRequest request(url_);
  // With this policy Qt waits for redirectAllowed(), which the redirected handler emits only for
  // HTTPS targets.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(limits_.maxRedirects);
  // Compressed bodies would let a small transfer expand past the cap before it is counted.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  // Extra authorities are added to the default set, not put in its place, and peer verification
  // stays on.
  if (!trusted_.isEmpty()) tls.addCaCertificates(trusted_);
  request.setSslConfiguration(tls);

  // Started before get(), so name lookup and connection setup count against the deadline.
  deadline_.start(limits_.deadline);
  reply_ = network_.get(request);
  // Caps Qt's own buffer so unread data waits in the socket instead of piling up in memory.
  reply_->setReadBufferSize(256 * 1024);
  connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& target) {
    if (isHttpsAddress(target)) {
      emit reply_->redirectAllowed();
    } else {
      fail(QStringLiteral("更新服务器重定向到了非 HTTPS 地址"));
    }
  });
  connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
    // reply_ is a QPointer that fail() clears, so a signal arriving after that does nothing.
    if (!reply_) return;
    // An error page is never the body: end now rather than wait for it, or for the deadline.
    const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && status != 200 && !redirectStatus(status)) return fail(statusMessage(status));
    // The rate is the body's: counted from the reply's head, not from the connection's setup.
    if (status == 200 && limits_.minBytesPerSecond > 0 && limits_.rateWindow.count() > 0 && !rate_.isActive())
      rate_.start(limits_.rateWindow);
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // A declared length over the cap ends the transfer before any body is read; without the header
    // the running count in onReadyRead decides.
    if (length.isValid() && length.toLongLong() > limits_.maxBytes)
      fail(QStringLiteral("更新服务器的回复超过大小上限"));
  });
  connect(reply_, &QNetworkReply::readyRead, this, &httpsFetch::onReadyRead);
  connect(reply_, &QNetworkReply::finished, this, &httpsFetch::onFinished);
}

void httpsFetch::cancel() { fail(QStringLiteral("已取消")); }

// done_ turns every later fail or finish into a no-op, so cancel() after completion emits nothing.
void httpsFetch::fail(const QString& error) {
  if (done_) return;
  done_ = true;
  deadline_.stop();
  rate_.stop();
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
  }
  emit finished(error);
}

void httpsFetch::onReadyRead() {
  if (done_ || !reply_) return;
  const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Before a header is parsed the attribute is empty and toInt() gives 0; bodies of redirects and
  // error statuses are skipped.
  if (status != 0 && status != 200) return;  // the error page is not the body; onFinished reports it
  const QByteArray chunk = reply_->readAll();
  received_ += chunk.size();
  // The total is checked before the sink sees the chunk, so the sink never receives bytes beyond
  // maxBytes.
  if (received_ > limits_.maxBytes) return fail(QStringLiteral("更新服务器的回复超过大小上限"));
  if (!chunk.isEmpty() && !sink_(chunk)) return fail(QStringLiteral("无法保存下载的数据"));
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  // total is -1 when the server gave no Content-Length.
  emit progress(received_, length.isValid() ? length.toLongLong() : -1);
}

void httpsFetch::onFinished() {
  if (done_ || !reply_) return;
  // Drains data that came with the final signal, which need not follow a last readyRead; that call
  // may itself fail, hence the done_ check.
  onReadyRead();
  if (done_) return;
  QNetworkReply* reply = reply_;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 0 && status != 200) return fail(statusMessage(status));
  if (reply->error() != QNetworkReply::NoError) return fail(transportMessage(reply->error()));
  if (status != 200) return fail(statusMessage(status));
  // A body cut short by a closed connection is reported by Qt as an error above; a declared
  // length that was not reached is one too.
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  // The received count must equal a declared length exactly.
  if (length.isValid() && length.toLongLong() != received_) return fail(QStringLiteral("更新服务器的回复不完整"));
  done_ = true;
  deadline_.stop();
  rate_.stop();
  // Unlike fail(), no abort: the reply has already finished.
  reply->disconnect(this);
  reply->deleteLater();
  reply_ = nullptr;
  emit finished(QString());
}

void httpsFetch::checkRate() {
  const double seconds = std::chrono::duration<double>(limits_.rateWindow).count();
  // Counts the bytes of the last window only; with an 8 s window and 65536 B/s, fewer than 524288
  // new bytes stops the transfer.
  const qint64 brought = received_ - receivedAtRateMark_;
  receivedAtRateMark_ = received_;
  if (static_cast<double>(brought) < static_cast<double>(limits_.minBytesPerSecond) * seconds)
    fail(QStringLiteral("更新下载速度过慢，已停止"));
}

std::expected<QByteArray, QString> fetchBody(const QUrl& url, const fetchLimits& limits,
                                             const trustedCertificates& trusted) {
  QNetworkAccessManager network;
  // Connects directly, so a system proxy cannot stand between client and update server.
  network.setProxy(QNetworkProxy::NoProxy);
  QByteArray body;
  QString error;
  QEventLoop loop;
  httpsFetch fetch(network, url, limits, trusted, [&body](const QByteArray& chunk) {
    body += chunk;
    return true;
  });
  QObject::connect(&fetch, &httpsFetch::finished, &loop, [&](const QString& text) {
    error = text;
    loop.quit();
  });
  fetch.start();
  // Runs this thread's events until finished is emitted; start() queues its address failure so
  // that signal comes after exec() has begun.
  loop.exec();
  if (!error.isEmpty()) return std::unexpected(error);
  return body;
}

}  // namespace selvane::update
