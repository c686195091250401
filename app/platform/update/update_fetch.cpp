#include "platform/update/update_fetch.h"

#include <algorithm>
#include <optional>

#include <QEventLoop>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>

namespace selvane::update {

namespace {

QString statusMessage(int status) { return QStringLiteral("更新服务器回复了状态 %1").arg(status); }

// Only the kind of failure: the socket's error text can carry what the server sent.
QString transportMessage(QAbstractSocket::SocketError kind) {
  switch (kind) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("无法连接更新服务器：连接被拒绝");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("无法连接更新服务器：找不到服务器");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("连接更新服务器超时");
    case QAbstractSocket::SslHandshakeFailedError: return QStringLiteral("无法连接更新服务器：服务器证书无效");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("无法连接更新服务器：连接被中断");
    default: return QStringLiteral("无法连接更新服务器（错误 %1）").arg(static_cast<int>(kind));
  }
}

const QString headTooLarge = QStringLiteral("更新服务器的回复头过大");
const QString badHead = QStringLiteral("更新服务器的回复格式无效");

bool redirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<qint64> decimal(const QByteArray& text) {
  if (text.isEmpty() || text.size() > 18) return std::nullopt;
  qint64 value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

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

httpsFetch::httpsFetch(QUrl url, fetchLimits limits, trustedCertificates trusted, chunkSink sink, QObject* parent)
    : QObject(parent), url_(std::move(url)), limits_(limits), trusted_(std::move(trusted)), sink_(std::move(sink)) {
  deadline_.setSingleShot(true);
  head_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { fail(QStringLiteral("连接更新服务器超时")); });
  connect(&head_, &QTimer::timeout, this, [this] { fail(QStringLiteral("连接更新服务器超时")); });
  connect(&rate_, &QTimer::timeout, this, &httpsFetch::checkRate);
}

httpsFetch::~httpsFetch() { dropSocket(); }

void httpsFetch::start() {
  if (!isHttpsAddress(url_)) {
    // Queued, so that finished never arrives inside start().
    QMetaObject::invokeMethod(
        this, [this] { fail(QStringLiteral("更新地址不是 HTTPS 地址")); }, Qt::QueuedConnection);
    return;
  }
  deadline_.start(limits_.deadline);
  if (limits_.minBytesPerSecond > 0 && limits_.rateWindow.count() > 0) rate_.start(limits_.rateWindow);
  request(url_);
}

void httpsFetch::dropSocket() {
  if (!socket_) return;
  QSslSocket* socket = socket_;
  socket_ = nullptr;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void httpsFetch::request(const QUrl& url) {
  dropSocket();
  headBuffer_.clear();
  inBody_ = false;
  declared_ = -1;
  url_ = url;
  auto* socket = new QSslSocket(this);
  socket_ = socket;
  socket->setProxy(QNetworkProxy::NoProxy);
  // What arrives is handed on at once; this only bounds what one read may bring.
  socket->setReadBufferSize(256 * 1024);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!trusted_.isEmpty()) tls.addCaCertificates(trusted_);
  socket->setSslConfiguration(tls);
  connect(socket, &QSslSocket::encrypted, this, [this, socket] {
    QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url_.hasQuery()) target += "?" + url_.query(QUrl::FullyEncoded).toLatin1();
    // Compressed bodies would let a small transfer expand past the cap before it is counted.
    socket->write("GET " + target +
                  " HTTP/1.0\r\nHost: " + url_.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() +
                  "\r\nAccept-Encoding: identity\r\nUser-Agent: Selvane\r\nConnection: close\r\n\r\n");
  });
  connect(socket, &QSslSocket::readyRead, this, &httpsFetch::onReadyRead);
  connect(socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError kind) {
    if (kind == QAbstractSocket::RemoteHostClosedError) return onClosed();
    fail(transportMessage(kind));
  });
  connect(socket, &QSslSocket::disconnected, this, &httpsFetch::onClosed);
  // The head's time starts with the request, the connection's setup included.
  head_.start(limits_.headDeadline);
  const int port = url_.port(443);
  socket->connectToHostEncrypted(url_.host(), static_cast<quint16>(port));
}

void httpsFetch::cancel() { fail(QStringLiteral("已取消")); }

void httpsFetch::fail(const QString& error) { finish(error); }

// An empty error is the success that `finished` reports.
void httpsFetch::succeed() { finish(QString()); }

void httpsFetch::finish(const QString& error) {
  if (done_) return;
  done_ = true;
  deadline_.stop();
  head_.stop();
  rate_.stop();
  dropSocket();
  emit finished(error);
}

void httpsFetch::onReadyRead() {
  while (!done_ && socket_ && socket_->bytesAvailable() > 0) {
    if (!inBody_) {
      if (!readHead()) return;
      continue;
    }
    // Nothing past the declared length is read: it is not part of this body.
    const qint64 want = declared_ >= 0 ? std::min<qint64>(64 * 1024, declared_ - received_) : 64 * 1024;
    readBody(socket_->read(want));
  }
}

// Reads the head a line at a time, never more than the caps allow; answers false when it is not
// yet whole or the fetch has ended.
bool httpsFetch::readHead() {
  while (socket_ && socket_->bytesAvailable() > 0) {
    const qsizetype room = limits_.maxHeadBytes - headBuffer_.size();
    if (room <= 0) {
      fail(headTooLarge);
      return false;
    }
    QByteArray line = socket_->readLine(std::min<qsizetype>(room, 4096) + 1);
    headBuffer_ += line;
    if (!line.endsWith('\n')) {
      if (headBuffer_.size() >= limits_.maxHeadBytes) {
        fail(headTooLarge);
        return false;
      }
      continue;
    }
    if (headBuffer_.count('\n') > limits_.maxHeadLines) {
      fail(headTooLarge);
      return false;
    }
    if (line != "\r\n" && line != "\n") continue;
    break;
  }
  if (!headBuffer_.endsWith("\n\r\n") && !headBuffer_.endsWith("\n\n")) return false;
  head_.stop();

  QList<QByteArray> lines = headBuffer_.split('\n');
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  const QList<QByteArray> status = lines.value(0).split(' ');
  const std::optional<qint64> code = status.size() >= 2 ? decimal(status[1]) : std::nullopt;
  if (!status[0].startsWith("HTTP/1.") || !code || *code < 100 || *code > 999) {
    fail(badHead);
    return false;
  }
  QByteArray location;
  std::optional<qint64> length;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    const QByteArray value = lines[i].mid(colon + 1).trimmed();
    if (name == "content-length") {
      const auto parsed = decimal(value);
      if (!parsed || (length && *length != *parsed)) {
        fail(badHead);
        return false;
      }
      length = parsed;
    } else if (name == "location") {
      location = value;
    } else if ((name == "transfer-encoding" || name == "content-encoding") && value.toLower() != "identity") {
      fail(badHead);
      return false;
    }
  }

  const int statusCode = static_cast<int>(*code);
  if (redirectStatus(statusCode)) {
    const QUrl target = url_.resolved(QUrl(QString::fromLatin1(location), QUrl::StrictMode));
    if (location.isEmpty() || !isHttpsAddress(target)) {
      fail(QStringLiteral("更新服务器重定向到了非 HTTPS 地址"));
    } else if (++redirects_ > limits_.maxRedirects) {
      fail(QStringLiteral("无法连接更新服务器：重定向次数过多"));
    } else {
      request(target);
    }
    return false;
  }
  // An error page is never the body: end now rather than wait for it, or for the deadline.
  if (statusCode != 200) {
    fail(statusMessage(statusCode));
    return false;
  }
  if (length && *length > limits_.maxBytes) {
    fail(QStringLiteral("更新服务器的回复超过大小上限"));
    return false;
  }
  declared_ = length ? *length : -1;
  inBody_ = true;
  if (declared_ == 0) {
    succeed();
    return false;
  }
  return true;
}

void httpsFetch::readBody(const QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  received_ += bytes.size();
  if (received_ > limits_.maxBytes) return fail(QStringLiteral("更新服务器的回复超过大小上限"));
  if (!sink_(bytes)) return fail(QStringLiteral("无法保存下载的数据"));
  emit progress(received_, declared_);
  if (declared_ >= 0 && received_ == declared_) succeed();
}

void httpsFetch::onClosed() {
  if (done_ || !socket_) return;
  onReadyRead();
  if (done_) return;
  // Without a declared length the body ends with the connection; otherwise it was cut short.
  if (inBody_ && declared_ < 0) return succeed();
  fail(transportMessage(QAbstractSocket::RemoteHostClosedError));
}

void httpsFetch::checkRate() {
  const double seconds = std::chrono::duration<double>(limits_.rateWindow).count();
  const qint64 brought = received_ - receivedAtRateMark_;
  receivedAtRateMark_ = received_;
  if (static_cast<double>(brought) < static_cast<double>(limits_.minBytesPerSecond) * seconds)
    fail(QStringLiteral("更新下载速度过慢，已停止"));
}

std::expected<QByteArray, QString> fetchBody(const QUrl& url, const fetchLimits& limits,
                                             const trustedCertificates& trusted) {
  QByteArray body;
  QString error;
  QEventLoop loop;
  httpsFetch fetch(url, limits, trusted, [&body](const QByteArray& chunk) {
    body += chunk;
    return true;
  });
  QObject::connect(&fetch, &httpsFetch::finished, &loop, [&](const QString& text) {
    error = text;
    loop.quit();
  });
  fetch.start();
  loop.exec();
  if (!error.isEmpty()) return std::unexpected(error);
  return body;
}

}  // namespace selvane::update
