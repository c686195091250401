#include "platform/update/update_fetch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <QEventLoop>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <openssl/err.h>
#include <openssl/sslerr.h>

#include "platform/shell.h"

namespace selvane::update {

namespace {

QString statusMessage(int status) { return QStringLiteral("更新服务器回复了状态 %1").arg(status); }

const QString updateServer = QStringLiteral("更新服务器");
const QString proxyServer = QStringLiteral("代理服务器");

// Only the kind of failure: the socket's error text can carry what the server sent.
QString transportMessage(QAbstractSocket::SocketError kind, const QString& peer = updateServer) {
  switch (kind) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("无法连接%1：连接被拒绝").arg(peer);
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("无法连接%1：找不到服务器").arg(peer);
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("连接%1超时").arg(peer);
    // Only a refused certificate: a handshake that fails otherwise has its own messages.
    case QAbstractSocket::SslHandshakeFailedError: return QStringLiteral("无法连接更新服务器：服务器证书无效");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("无法连接%1：连接被中断").arg(peer);
    default:
      // The number is for whoever reads the log; the user is told only who could not be reached.
      logLine("Update connection error " + std::to_string(static_cast<int>(kind)));
      return QStringLiteral("无法连接%1：网络错误").arg(peer);
  }
}

const QString headTooLarge = QStringLiteral("更新服务器的回复头过大");
const QString proxyHeadTooLarge = QStringLiteral("代理服务器的回复头过大");
const QString badHead = QStringLiteral("更新服务器的回复格式无效");
const QString badProxyHead = QStringLiteral("代理服务器的回复格式无效");
const QString notTlsInTunnel = QStringLiteral("代理服务器打开隧道后传来了无效数据");
const QString notTls = QStringLiteral("无法连接更新服务器：加密连接失败");
const QString proxyLookupTimeout = QStringLiteral("查询系统代理设置超时");
const QString tooSlow = QStringLiteral("更新下载速度过慢，已停止");

// Why a handshake without a refused certificate failed, from the TLS library's reason: what came
// was not TLS (where a tunnel was open, the proxy's bytes), or the server's TLS itself refused,
// which is the server's doing whatever carried it.
QString handshakeMessage(const QString& error, bool tunnelled, bool alertFromServer) {
  const qsizetype at = error.indexOf(QLatin1String("error:"));
  bool parsed = false;
  const unsigned long code = at < 0 ? 0 : error.mid(at + 6, 8).toULong(&parsed, 16);
  const int reason = parsed ? ERR_GET_REASON(code) : 0;
  if (reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
      reason == SSL_R_NO_PROTOCOLS_AVAILABLE || reason == SSL_R_VERSION_TOO_LOW)
    return QStringLiteral("无法连接更新服务器：服务器只支持过旧的加密协议（须为 TLS 1.2 或更高）");
  const bool notTlsAtAll =
      !alertFromServer && (reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
                           reason == SSL_R_UNKNOWN_PROTOCOL);
  return tunnelled && notTlsAtAll ? notTlsInTunnel : notTls;
}

// The same words as the kept package's own size check: the server ended the body at another size.
const QString wrongSize = QStringLiteral("更新包大小与签名信息不符，已删除");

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A header name's characters (a token).
bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
         QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

QByteArray trimmedSpace(const QByteArray& text) {
  qsizetype from = 0, to = text.size();
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  return text.mid(from, to - from);
}

struct replyHead {
  int status = 0;
  std::optional<qint64> length;
  QByteArray location;
  bool encoded = false;  // a transfer or content coding other than identity
};

// The whole head, its blank line included. Lines end in CRLF or LF; a CR elsewhere, a NUL, a folded
// line or a line that is not "name: value" makes the head invalid, and so does any status line other
// than HTTP/1.0 or HTTP/1.1 with a three-digit status.
std::optional<replyHead> parseHead(const QByteArray& whole) {
  if (whole.contains('\0')) return std::nullopt;
  QList<QByteArray> lines = whole.split('\n');
  lines.removeLast();  // after the blank line's LF
  lines.removeLast();  // the blank line
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
    if (line.contains('\r')) return std::nullopt;
  }
  if (lines.isEmpty()) return std::nullopt;
  const QByteArray& first = lines[0];
  if (first.size() < 12 || !(first.startsWith("HTTP/1.0 ") || first.startsWith("HTTP/1.1 ")) || !isDigit(first[9]) ||
      first[9] == '0' || !isDigit(first[10]) || !isDigit(first[11]) || (first.size() > 12 && first[12] != ' '))
    return std::nullopt;
  replyHead head;
  head.status = (first[9] - '0') * 100 + (first[10] - '0') * 10 + (first[11] - '0');
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return std::nullopt;
    for (qsizetype k = 0; k < colon; ++k) {
      if (!isTokenChar(line[k])) return std::nullopt;  // a folded line starts with a blank
    }
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = trimmedSpace(line.mid(colon + 1));
    if (name == "content-length") {
      const auto parsed = decimal(value);
      if (!parsed || (head.length && *head.length != *parsed)) return std::nullopt;
      head.length = parsed;
    } else if (name == "location") {
      head.location = value;
    } else if ((name == "transfer-encoding" || name == "content-encoding") && value.toLower() != "identity") {
      head.encoded = true;
    }
  }
  return head;
}

// The system's proxy for this address when it is an HTTP one; other kinds are not used.
QNetworkProxy httpProxyOf(const QList<QNetworkProxy>& answer) {
  for (const QNetworkProxy& proxy : answer) {
    if (proxy.type() == QNetworkProxy::HttpProxy && !proxy.hostName().isEmpty()) return proxy;
    if (proxy.type() == QNetworkProxy::NoProxy) break;
  }
  return QNetworkProxy(QNetworkProxy::NoProxy);
}

// The scheme a setting starts with ("<scheme>://"), lower-cased, or empty when it names none.
QByteArray schemeOf(const QByteArray& setting) {
  const qsizetype separator = setting.indexOf("://");
  if (separator <= 0 || !std::isalpha(static_cast<unsigned char>(setting[0]))) return {};
  for (const char c : setting.left(separator)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return setting.left(separator).toLower();
}

// Why the proxy setting for an HTTPS address is not used, when the lookup gave no HTTP proxy for
// it; empty when none is set or nothing was left out (no_proxy may name the host). The lookup's
// readers take https_proxy before http_proxy.
std::string unusedProxyNote(const QList<QNetworkProxy>& answer) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
    const QByteArray setting = qgetenv(name).trimmed();
    if (setting.isEmpty()) continue;
    const std::string shown = std::string("Update proxy setting ") + name + "=" + shownProxySetting(setting);
    const QByteArray scheme = schemeOf(setting);
    if (scheme.isEmpty())
      return shown +
             " is not used: it names no scheme (an HTTP proxy is written http://host:port); connecting directly";
    if (scheme == "https")
      return shown + " is not used: a proxy reached over TLS (https://) is not supported; connecting directly";
    if (scheme.startsWith("socks"))
      return shown + " is not used: a SOCKS proxy is not supported, only an HTTP one; connecting directly";
    break;
  }
  for (const QNetworkProxy& proxy : answer) {
    if (proxy.type() == QNetworkProxy::NoProxy) break;
    if (proxy.type() == QNetworkProxy::Socks5Proxy)
      return "The system's SOCKS proxy " + proxy.hostName().toStdString() + ":" + std::to_string(proxy.port()) +
             " is not used by the update service, only an HTTP one; connecting directly";
  }
  return {};
}

// host:port as CONNECT names it, an IPv6 address in brackets.
QByteArray authorityOf(const QUrl& url) {
  const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
  return (host.contains(':') ? "[" + host + "]" : host) + ":" + QByteArray::number(url.port(443));
}

}  // namespace

proxyLookup oneAtATime(std::function<QList<QNetworkProxy>(const QUrl& url)> ask) {
  auto asking = std::make_shared<std::atomic<bool>>(false);
  return [asking, ask = std::move(ask)](const QUrl& url) -> std::optional<QList<QNetworkProxy>> {
    if (asking->exchange(true)) return std::nullopt;
    struct done {
      std::atomic<bool>& flag;
      ~done() { flag = false; }
    } clear{*asking};
    return ask(url);
  };
}

std::optional<QList<QNetworkProxy>> systemProxies(const QUrl& url) {
  static const proxyLookup lookup = oneAtATime(
      [](const QUrl& asked) { return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(asked)); });
  return lookup(url);
}

std::string shownProxySetting(const QByteArray& setting) {
  const QByteArray scheme = schemeOf(setting);
  QByteArray rest = scheme.isEmpty() ? setting : setting.mid(scheme.size() + 3);
  // A user name or password may hold any character, '@', '/' and '#' among them: all up to the
  // last '@' is theirs. The host follows, up to the path, query or fragment.
  rest = rest.mid(rest.lastIndexOf('@') + 1);
  qsizetype end = rest.size();
  for (const char c : {'/', '?', '#'}) {
    if (const qsizetype at = rest.indexOf(c); at >= 0) end = std::min(end, at);
  }
  rest.truncate(end);
  const qsizetype closing = rest.startsWith('[') ? rest.indexOf(']') : -1;
  const qsizetype colon = rest.indexOf(':', closing < 0 ? 0 : closing);
  const QByteArray host = rest.left(closing >= 0 ? closing + 1 : colon < 0 ? rest.size() : colon);
  const QByteArray port = colon < 0 ? QByteArray() : rest.mid(colon + 1);
  const bool digits = !port.isEmpty() && std::all_of(port.begin(), port.end(), [](char c) { return isDigit(c); });
  return ((scheme.isEmpty() ? QByteArray() : scheme + "://") + host + (digits ? ":" + port : QByteArray()))
      .toStdString();
}

// The fetch waits for one lookup's answer while `fetch` is set; the lookup's thread posts to it
// only under the lock, so never to a fetch that is gone.
struct httpsFetch::pendingLookup {
  std::mutex lock;
  httpsFetch* fetch = nullptr;
};

fetchLimits downloadLimits(std::uint64_t size) {
  constexpr std::uint64_t floor = 64 * 1024;
  fetchLimits limits;
  limits.maxBytes = static_cast<qint64>(size);
  limits.exactBytes = static_cast<qint64>(size);
  limits.deadline = std::chrono::milliseconds(0);
  limits.bodyDeadline =
      std::chrono::seconds(8) + std::chrono::milliseconds(static_cast<std::int64_t>(size * 1000 / floor));
  limits.minBytesPerSecond = static_cast<qint64>(floor);
  limits.rateWindow = std::chrono::seconds(8);
  return limits;
}

bool isHttpsAddress(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

httpsFetch::httpsFetch(QUrl url, fetchLimits limits, trustedCertificates trusted, chunkSink sink, QObject* parent)
    : QObject(parent),
      url_(std::move(url)),
      limits_(std::move(limits)),
      trusted_(std::move(trusted)),
      sink_(std::move(sink)) {
  deadline_.setSingleShot(true);
  head_.setSingleShot(true);
  body_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { timedOut(true); });
  connect(&head_, &QTimer::timeout, this, [this] { timedOut(false); });
  connect(&body_, &QTimer::timeout, this, [this] { fail(tooSlow); });
  connect(&rate_, &QTimer::timeout, this, &httpsFetch::checkRate);
}

httpsFetch::~httpsFetch() {
  forgetLookup();
  dropSocket();
}

void httpsFetch::start() {
  if (!isHttpsAddress(url_)) {
    // Queued, so that finished never arrives inside start().
    QMetaObject::invokeMethod(
        this, [this] { fail(QStringLiteral("更新地址不是 HTTPS 地址")); }, Qt::QueuedConnection);
    return;
  }
  if (limits_.deadline.count() > 0) deadline_.start(limits_.deadline);
  request(url_);
}

void httpsFetch::timedOut(bool wholeTransfer) {
  if (lookup_) return fail(proxyLookupTimeout);
  // A body that was arriving ran out of time: it came too slowly, the server did answer.
  if (wholeTransfer && inBody_ && received_ > 0) return fail(tooSlow);
  fail(transportMessage(QAbstractSocket::SocketTimeoutError, proxying() ? proxyServer : updateServer));
}

void httpsFetch::forgetLookup() {
  if (!lookup_) return;
  {
    const std::lock_guard guard(lookup_->lock);
    lookup_->fetch = nullptr;
  }
  lookup_.reset();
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
  forgetLookup();
  headBuffer_.clear();
  inBody_ = false;
  closeNotified_ = false;
  serverAlerted_ = false;
  declared_ = -1;
  url_ = url;
  proxy_ = QNetworkProxy(QNetworkProxy::NoProxy);
  tunnelled_ = false;
  // The head's time starts with the request: the proxy lookup, the connection's setup and the
  // tunnel are inside it.
  head_.start(limits_.headDeadline);
  // The lookup may read a PAC script from a server that never answers: never on this thread, which
  // may be the window's, and it may outlive the fetch.
  auto lookup = std::make_shared<pendingLookup>();
  lookup->fetch = this;
  lookup_ = lookup;
  try {
    std::thread([lookup, ask = limits_.proxies, url] {
      std::optional<QList<QNetworkProxy>> answer = QList<QNetworkProxy>();
      try {
        if (ask) answer = ask(url);
      } catch (...) {
        answer = QList<QNetworkProxy>();  // no proxy named: go direct
      }
      const std::lock_guard guard(lookup->lock);
      if (httpsFetch* fetch = lookup->fetch) {
        QMetaObject::invokeMethod(
            fetch, [fetch, lookup, answer] { fetch->proxyFound(lookup, answer); }, Qt::QueuedConnection);
      }
    }).detach();
  } catch (const std::system_error&) {
    forgetLookup();
    QMetaObject::invokeMethod(
        this, [this] { fail(QStringLiteral("无法查询系统代理设置")); }, Qt::QueuedConnection);
  }
}

void httpsFetch::proxyFound(const std::shared_ptr<pendingLookup>& lookup,
                            const std::optional<QList<QNetworkProxy>>& answer) {
  if (done_ || lookup != lookup_) return;
  forgetLookup();
  if (!answer) {
    // As browsers do when a PAC script cannot be had: direct, and the log says why.
    if (!directNoted_) {
      directNoted_ = true;
      logLine(
          "The system's proxy lookup has not answered an earlier update check yet (a PAC script that does not "
          "load?); connecting directly");
    }
    return connectToPeer();
  }
  proxy_ = httpProxyOf(*answer);
  if (proxy_.type() == QNetworkProxy::NoProxy && !proxyNoted_) {
    // A user behind a proxy should be able to tell why the service went direct.
    if (const std::string note = unusedProxyNote(*answer); !note.empty()) {
      proxyNoted_ = true;
      logLine(note);
    }
  }
  connectToPeer();
}

void httpsFetch::connectToPeer() {
  auto* socket = new QSslSocket(this);
  socket_ = socket;
  // The tunnel is made here, so that its reply has the same caps and time limit as any head.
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
  // A length-less body is whole only when the server ends TLS itself.
  connect(socket, &QSslSocket::alertReceived, this, [this](QSsl::AlertLevel, QSsl::AlertType type, const QString&) {
    if (type == QSsl::AlertType::CloseNotify) closeNotified_ = true;
    serverAlerted_ = true;
  });
  connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError kind) {
    if (kind == QAbstractSocket::RemoteHostClosedError) return onClosed();
    // Not a refused certificate: what came was not TLS, or TLS that ended the handshake itself.
    if (kind == QAbstractSocket::SslHandshakeFailedError && socket->sslHandshakeErrors().isEmpty())
      return fail(handshakeMessage(socket->errorString(), tunnelled_, serverAlerted_));
    // Under way: the connection was made, and what broke is the transfer.
    if (socket->isEncrypted()) {
      logLine("Update transfer error " + std::to_string(static_cast<int>(kind)));
      return fail(kind == QAbstractSocket::SslInternalError ? damagedMessage() : cutMessage());
    }
    fail(transportMessage(kind, proxying() ? proxyServer : updateServer));
  });
  connect(socket, &QSslSocket::disconnected, this, &httpsFetch::onClosed);
  const auto port = static_cast<quint16>(url_.port(443));
  if (proxy_.type() == QNetworkProxy::NoProxy) return socket->connectToHostEncrypted(url_.host(), port);
  connect(socket, &QSslSocket::connected, this, [this, socket] {
    const QByteArray authority = authorityOf(url_);
    QByteArray ask = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\nUser-Agent: Selvane\r\n";
    if (!proxy_.user().isEmpty())
      ask += "Proxy-Authorization: Basic " + (proxy_.user() + ":" + proxy_.password()).toUtf8().toBase64() + "\r\n";
    socket->write(ask + "\r\n");
  });
  socket->connectToHost(proxy_.hostName(), proxy_.port());
}

bool httpsFetch::proxying() const { return proxy_.type() != QNetworkProxy::NoProxy && !tunnelled_; }

void httpsFetch::cancel() { fail(QStringLiteral("已取消")); }

void httpsFetch::fail(const QString& error) { finish(error); }

// An empty error is the success that `finished` reports.
void httpsFetch::succeed() { finish(QString()); }

void httpsFetch::finish(const QString& error) {
  if (done_) return;
  done_ = true;
  deadline_.stop();
  head_.stop();
  body_.stop();
  rate_.stop();
  forgetLookup();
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

// Reads the head a line at a time, never more than the caps allow; answers true once it is whole
// in headBuffer_, false when it is not yet or the fetch has ended.
bool httpsFetch::collectHead() {
  const QString& tooLarge = proxying() ? proxyHeadTooLarge : headTooLarge;
  while (socket_ && socket_->bytesAvailable() > 0) {
    const qsizetype room = limits_.maxHeadBytes - headBuffer_.size();
    if (room <= 0) {
      fail(tooLarge);
      return false;
    }
    QByteArray line = socket_->readLine(std::min<qsizetype>(room, 4096) + 1);
    headBuffer_ += line;
    if (!line.endsWith('\n')) {
      if (headBuffer_.size() >= limits_.maxHeadBytes) {
        fail(tooLarge);
        return false;
      }
      continue;
    }
    if (headBuffer_.count('\n') > limits_.maxHeadLines) {
      fail(tooLarge);
      return false;
    }
    if (line != "\r\n" && line != "\n") continue;
    break;
  }
  return headBuffer_.endsWith("\n\r\n") || headBuffer_.endsWith("\n\n");
}

// Answers true when the body follows.
bool httpsFetch::readHead() {
  if (!collectHead()) return false;
  const std::optional<replyHead> head = parseHead(headBuffer_);
  headBuffer_.clear();
  if (proxying()) {
    if (!head)
      fail(badProxyHead);
    else
      openTunnel(head->status);
    return false;
  }
  head_.stop();
  if (!head || head->encoded) {
    fail(badHead);
    return false;
  }
  const int statusCode = head->status;
  if (redirectStatus(statusCode)) {
    const QUrl target = url_.resolved(QUrl(QString::fromLatin1(head->location), QUrl::StrictMode));
    if (head->location.isEmpty() || !isHttpsAddress(target)) {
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
  if (limits_.exactBytes >= 0 && head->length && *head->length != limits_.exactBytes) {
    fail(wrongSize);
    return false;
  }
  if (head->length && *head->length > limits_.maxBytes) {
    fail(QStringLiteral("更新服务器的回复超过大小上限"));
    return false;
  }
  declared_ = head->length ? *head->length : -1;
  inBody_ = true;
  if (declared_ == 0) {
    succeed();
    return false;
  }
  // The body's limits count from here: the connection, the tunnel and the heads have their own.
  if (limits_.bodyDeadline.count() > 0) body_.start(limits_.bodyDeadline);
  if (limits_.minBytesPerSecond > 0 && limits_.rateWindow.count() > 0) {
    receivedAtRateMark_ = received_;
    rateClock_.start();
    rate_.start(limits_.rateWindow);
  }
  return true;
}

// Past a 2xx reply the proxy only carries bytes: TLS to the server, checked for the server's own
// name, starts inside the tunnel. Nothing may come from the proxy itself before it.
void httpsFetch::openTunnel(int status) {
  if (status < 200 || status > 299) return fail(QStringLiteral("代理服务器拒绝了连接（状态 %1）").arg(status));
  if (socket_->bytesAvailable() > 0) return fail(badProxyHead);
  tunnelled_ = true;
  socket_->setPeerVerifyName(url_.host());
  socket_->startClientEncryption();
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
  if (!inBody_)
    return fail(transportMessage(QAbstractSocket::RemoteHostClosedError, proxying() ? proxyServer : updateServer));
  // Without a declared length the body ends with the server's close_notify; a bare TCP close, or
  // a close before the declared length, cut it short: the connection's fault, not the release's.
  if (declared_ >= 0 || !closeNotified_) return fail(cutMessage());
  if (limits_.exactBytes >= 0 && received_ != limits_.exactBytes) return fail(wrongSize);
  succeed();
}

// A record that failed its check: changed on the way, by neither end.
QString httpsFetch::damagedMessage() const {
  return tunnelled_ ? QStringLiteral("与更新服务器的连接（经代理服务器）在传输中收到了损坏的数据")
                    : QStringLiteral("与更新服务器的连接在传输中收到了损坏的数据");
}

QString httpsFetch::cutMessage() const {
  return tunnelled_ ? QStringLiteral("与更新服务器的连接（经代理服务器）在传输中被中断")
                    : QStringLiteral("与更新服务器的连接在传输中被中断");
}

void httpsFetch::checkRate() {
  // The time measured, not the nominal window: a timer may fire early or late.
  const double seconds = static_cast<double>(rateClock_.restart()) / 1000.0;
  const qint64 brought = received_ - receivedAtRateMark_;
  receivedAtRateMark_ = received_;
  if (static_cast<double>(brought) < static_cast<double>(limits_.minBytesPerSecond) * seconds) fail(tooSlow);
}

Result<QByteArray> fetchBody(const QUrl& url, const fetchLimits& limits, const trustedCertificates& trusted) {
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
  if (!error.isEmpty()) return fail(error.toStdString());
  return body;
}

}  // namespace selvane::update
