/*
 * Serves scripted HTTPS answers and relays CONNECT tunnels for tests, each from a core object
 * running on its own thread. httpsServer owns a serverCore moved to thread_. Its constructor and
 * destructor reach the core through blocking queued calls, so listen and delete run on that thread
 * while the caller waits. The core's thread reads routes and bumps counts through answerFor under
 * lock_, while test code calls route and requests from its own thread. connectProxy pairs with
 * proxyCore the same way, reading its settings and recording heads and relayed bytes under its
 * lock.
 */
#include "https_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include <QElapsedTimer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace selvane::testing {
namespace {

// Copies what a memory BIO holds; the bytes still belong to the BIO, so this must run before
// BIO_free.
QByteArray pemOf(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return QByteArray(data, static_cast<qsizetype>(size));
}

}  // namespace

class serverCore : public QObject {
 public:
  serverCore(httpsServer& owner, const testCertificate& cert) : owner_(owner) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert.certificate);
    tls.setPrivateKey(cert.key);
    // Clients present no certificate, so none is asked for.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_->setSslConfiguration(tls);
    // Drains every pending connection each time the signal fires.
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (auto* socket = qobject_cast<QSslSocket*>(server_->nextPendingConnection())) serve(socket);
    });
  }

  quint16 listen() {
    // Port 0 lets the kernel pick a free port; on failure 0 comes back, which the owner turns into
    // an exception.
    if (!server_->listen(QHostAddress::LocalHost, 0)) return 0;
    return server_->serverPort();
  }

 private:
  // Parented to the core so it goes when the core is deleted, and it deletes itself once
  // disconnected.
  void serve(QSslSocket* socket) {
    socket->setParent(this);
    auto buffer = std::make_shared<QByteArray>();
    // Collects bytes until the blank line that ends the head; only the path, the second word of
    // the request line, is used, and any body is ignored.
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
      *buffer += socket->readAll();
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
      buffer->clear();
      socket->disconnect(this);
      // With fewer than two words in the request line the path is empty, which answerFor still
      // counts.
      answer(socket, line.size() >= 2 ? line[1] : QByteArray());
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  }

  void answer(QSslSocket* socket, const QByteArray& path) {
    const auto response = owner_.answerFor(path);
    if (!response) {
      // A path with no route gets an empty 404 and the connection is closed.
      socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    }
    if (response->kind == answerKind::silent) return;  // keeps the connection open, says nothing
    if (response->headDelayMs > 0) {
      // The head is held back headDelayMs; the timer is the socket's child, so it cannot fire on a
      // deleted socket.
      QTimer::singleShot(response->headDelayMs, socket, [this, socket, response] { answerNow(socket, *response); });
      return;
    }
    answerNow(socket, *response);
  }

  void answerNow(QSslSocket* socket, const serverResponse& response) {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + " " + response.reason + "\r\nConnection: close\r\n";
    if (!response.location.isEmpty()) head += "Location: " + response.location + "\r\n";
    // A truncated answer declares 100 bytes more than it sends, so a 50-byte body is declared as
    // 150; a non-negative declared overrides both cases.
    qsizetype declared = response.body.size() + (response.kind == answerKind::truncated ? 100 : 0);
    if (response.declared >= 0) declared = response.declared;
    // With noLength no length is sent, so the body ends only when the connection does.
    if (response.kind != answerKind::noLength) head += "Content-Length: " + QByteArray::number(declared) + "\r\n";
    if (response.kind == answerKind::floodLine || response.kind == answerKind::floodLines) {
      flood(socket, head, response);
      return;
    }
    // A rawHead replaces the whole built head, blank line included.
    head = response.rawHead.isEmpty() ? head + "\r\n" : response.rawHead;
    if (response.kind == answerKind::headTrickle) {
      // Head and body go out one byte per tick and then the connection closes; with tickMs 10 a
      // 200-byte whole takes about two seconds.
      const QByteArray whole = head + response.body;
      auto* tick = new QTimer(socket);
      auto sent = std::make_shared<qsizetype>(0);
      connect(tick, &QTimer::timeout, socket, [socket, tick, sent, whole] {
        if (*sent == whole.size()) {
          tick->stop();
          socket->disconnectFromHost();
          return;
        }
        socket->write(whole.mid((*sent)++, 1));
      });
      tick->start(response.tickMs);
      return;
    }
    if (response.kind == answerKind::trickle) {
      socket->write(head);
      auto* tick = new QTimer(socket);
      auto sent = std::make_shared<qsizetype>(0);
      auto clock = std::make_shared<QElapsedTimer>();
      clock->start();
      connect(tick, &QTimer::timeout, socket, [socket, tick, sent, clock, response] {
        const qsizetype size = response.body.size();
        if (*sent == size) {
          tick->stop();
          close(socket, response.close);
          return;
        }
        // Paced by the clock, so that late ticks do not slow the rate.
        const qsizetype due = response.bytesPerSecond > 0
                                  ? std::min<qsizetype>(size, response.bytesPerSecond * clock->elapsed() / 1000)
                                  : *sent + 1;
        socket->write(response.body.mid(*sent, due - *sent));
        *sent = std::max(*sent, due);
      });
      tick->start(response.tickMs);
      return;
    }
    // A stalled answer sends everything and then leaves the connection open.
    socket->write(head + response.body);
    if (response.kind != answerKind::stalled) close(socket, response.close);
  }

  // A bare FIN or RST goes out only once what was written has reached the kernel.
  static void close(QSslSocket* socket, closeKind how) {
    // notify closes through Qt without waiting for the buffers to drain.
    if (how == closeKind::notify) return socket->disconnectFromHost();
    auto closed = std::make_shared<bool>(false);
    auto once = [socket, how, closed] {
      // Waits until neither Qt nor the TLS layer holds unsent bytes; each encryptedBytesWritten
      // tries again.
      if (*closed || socket->bytesToWrite() > 0 || socket->encryptedBytesToWrite() > 0) return;
      *closed = true;
      const int fd = static_cast<int>(socket->socketDescriptor());
      if (how == closeKind::reset) {
        // SO_LINGER with a zero time makes the close send RST instead of FIN.
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        socket->abort();
      } else {
        ::shutdown(fd, SHUT_WR);
      }
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, once);
    socket->flush();
    // Called directly in case everything is already written and no further signal will come.
    once();
  }

  // Writes the head's start and then the flood, a piece whenever the last one has gone out.
  void flood(QSslSocket* socket, const QByteArray& head, const serverResponse& response) {
    // floodLine sends one header value of 'a's that never ends; floodLines sends many short header
    // lines. Neither ever finishes the head.
    const bool oneLine = response.kind == answerKind::floodLine;
    socket->write(oneLine ? head + "X-Flood: " : head);
    auto left = std::make_shared<qint64>(response.flood);
    auto more = [this, socket, left, oneLine] {
      // Stops once the count is spent, and pauses while more than 1 MiB waits in Qt's buffer; the
      // next encryptedBytesWritten resumes it.
      if (*left <= 0 || socket->bytesToWrite() > (1 << 20)) return;
      QByteArray piece;
      if (oneLine) {
        // Pieces are at most 256 KiB; for example, a flood of 600000 goes out as 262144, 262144
        // and 75712.
        piece = QByteArray(static_cast<qsizetype>(std::min<qint64>(*left, 256 * 1024)), 'a');
        *left -= piece.size();
      } else {
        // Up to 8192 eight-byte lines, or 65536 bytes, per piece; here flood counts lines, while
        // in the one-line form it counts bytes.
        for (int i = 0; i < 8192 && *left > 0; ++i, --*left) piece += "X-A: b\r\n";
      }
      owner_.flooded_ += piece.size();
      socket->write(piece);
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, more);
    more();
  }

  httpsServer& owner_;
  QSslServer* server_ = new QSslServer(this);  // a child, so it moves with the core
};

testCertificate makeSelfSignedCertificate(const char* dnsName) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x509 = X509_new();
  if (!key || !x509) throw std::runtime_error("key");
  // Version value 2 means X.509 v3, which the extensions below require.
  X509_set_version(x509, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
  X509_gmtime_adj(X509_getm_notBefore(x509), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509), 3600);
  X509_set_pubkey(x509, key);
  X509_NAME* name = X509_get_subject_name(x509);
  const std::string host = dnsName ? dnsName : "127.0.0.1";
  const std::string alternative = (dnsName ? "DNS:" : "IP:") + host;
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(host.c_str()), -1, -1, 0);
  // Issuer and subject are the same name, so the certificate signs itself.
  X509_set_issuer_name(x509, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x509, x509, nullptr, nullptr, 0);
  for (const auto& [nid, value] :
       {std::pair{NID_subject_alt_name, alternative.c_str()}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(x509, ext, -1);
    // X509_add_ext keeps its own copy, so the local extension is freed here.
    X509_EXTENSION_free(ext);
  }
  X509_sign(x509, key, EVP_sha256());

  BIO* certBio = BIO_new(BIO_s_mem());
  BIO* keyBio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(certBio, x509);
  PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
  // The key is read back from PEM as an elliptic-curve key, matching EVP_EC_gen.
  testCertificate out{QSslCertificate(pemOf(certBio)), QSslKey(pemOf(keyBio), QSsl::Ec)};
  BIO_free(certBio);
  BIO_free(keyBio);
  X509_free(x509);
  EVP_PKEY_free(key);
  return out;
}

// The core is made here, moved to thread_ and listens there; the blocking call returns only after
// port_ is set.
httpsServer::httpsServer(const char* dnsName) : cert_(makeSelfSignedCertificate(dnsName)) {
  thread_.start();
  auto* core = new serverCore(*this, cert_);
  core->moveToThread(&thread_);
  core_ = core;
  QMetaObject::invokeMethod(
      core, [this, core] { port_ = core->listen(); }, Qt::BlockingQueuedConnection);
  if (port_ == 0) throw std::runtime_error("test server could not listen");
}

httpsServer::~httpsServer() {
  // The core and its sockets are deleted on their own thread before that thread stops.
  QMetaObject::invokeMethod(
      core_, [this] { delete core_; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

void httpsServer::route(const QByteArray& path, serverResponse response) {
  std::lock_guard guard(lock_);
  routes_[path] = std::move(response);
}

QString httpsServer::url(const QByteArray& path) const {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(QString::fromLatin1(path));
}

int httpsServer::requests(const QByteArray& path) const {
  std::lock_guard guard(lock_);
  const auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

// Every request is counted, routed or not; the response goes back as a copy, usable after the lock
// is released.
std::optional<serverResponse> httpsServer::answerFor(const QByteArray& path) {
  std::lock_guard guard(lock_);
  ++counts_[path];
  const auto it = routes_.find(path);
  if (it == routes_.end()) return std::nullopt;
  return it->second;
}

// Acts as an HTTP proxy. It reads a CONNECT head and answers with the reply the test set. Then it
// tunnels to the named host and port, sends scripted bytes in the server's place, or closes.
class proxyCore : public QObject {
 public:
  explicit proxyCore(connectProxy& owner) : owner_(owner) {
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
  }

  // The sockets go first, so that their last signals never reach a core half torn down.
  ~proxyCore() override {
    const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) socket->disconnect();
    // Only direct children are deleted; each upstream socket is a child of its client and goes
    // with it.
    qDeleteAll(findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly));
  }

  quint16 listen() { return server_->listen(QHostAddress::LocalHost, 0) ? server_->serverPort() : 0; }

 private:
  void serve(QTcpSocket* client) {
    client->setParent(this);
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
      *buffer += client->readAll();
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      // Ends head parsing for this client, since what follows belongs to the tunnel.
      client->disconnect(this);
      const QByteArray head = buffer->left(end + 4);
      // Bytes that arrive after the head, such as an early TLS hello, are forwarded upstream once
      // it connects.
      const QByteArray early = buffer->mid(end + 4);
      QByteArray reply, inTunnel;
      qint64 changeAt = -1;
      {
        // Takes one consistent snapshot of the test's settings for this tunnel.
        std::lock_guard guard(owner_.lock_);
        ++owner_.tunnels_;
        owner_.heads_ += head;
        reply = owner_.reply_;
        inTunnel = owner_.inTunnel_;
        changeAt = owner_.changeAt_;
      }
      const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
      // Only a three-word CONNECT line gives a target; anything else leaves it empty.
      const QByteArray target = line.size() == 3 && line[0] == "CONNECT" ? line[1] : QByteArray();
      const qsizetype colon = target.lastIndexOf(':');
      // A reply that is not 2xx, or a target with nothing before its colon, is sent as it is and
      // the connection is closed; for example, 'HTTP/1.1 407' closes right after the reply.
      if (!reply.startsWith("HTTP/1.1 2") || colon <= 0) {
        client->write(reply);
        client->disconnectFromHost();
        return;
      }
      if (!inTunnel.isEmpty()) {
        client->write(reply);
        // After the reply, in a write of its own: what the client takes for the server's first bytes.
        connect(client, &QTcpSocket::readyRead, client, [client, inTunnel] {
          // The client's first bytes are read and discarded.
          client->readAll();
          client->write(inTunnel);
        });
        return;
      }
      tunnel(client, QString::fromLatin1(target.left(colon)), target.mid(colon + 1).toUShort(), reply, early, changeAt);
    });
  }

  void tunnel(QTcpSocket* client, const QString& host, quint16 port, const QByteArray& reply, const QByteArray& early,
              qint64 changeAt) {
    auto* server = new QTcpSocket(client);
    // The reply goes out only after upstream connects, so the client never writes into a tunnel
    // that is not there yet.
    connect(server, &QTcpSocket::connected, client, [this, client, server, reply, early, changeAt] {
      client->write(reply);
      server->write(early);
      carry(client, server, -1);
      carry(server, client, changeAt);
    });
    // If the upstream connection fails, the client is closed without any reply.
    connect(server, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
    server->connectToHost(host, port);
  }

  // Relays in one direction and records every byte; changeAt is an offset in this direction's
  // stream whose byte gets its low bit flipped, and -1 means none.
  void carry(QTcpSocket* from, QTcpSocket* to, qint64 changeAt) {
    auto carried = std::make_shared<qint64>(0);
    auto move = [this, from, to, changeAt, carried] {
      QByteArray bytes = from->readAll();
      // For example, with changeAt 5 and chunks of 4 and 3 bytes, the second chunk covers offsets
      // 4 to 6, so its byte at index 1 is flipped.
      if (changeAt >= *carried && changeAt < *carried + bytes.size()) bytes[changeAt - *carried] ^= 0x01;
      *carried += bytes.size();
      {
        std::lock_guard guard(owner_.lock_);
        owner_.relayed_ += bytes;
      }
      to->write(bytes);
    };
    connect(from, &QTcpSocket::readyRead, to, move);
    // Moves whatever is left before passing the close on.
    connect(from, &QTcpSocket::disconnected, to, [to, move] {
      move();
      to->disconnectFromHost();
    });
  }

  connectProxy& owner_;
  QTcpServer* server_ = new QTcpServer(this);
};

// Only tunnels opened after this call see the new offset.
void connectProxy::changeServerByteAt(qint64 offset) {
  std::lock_guard guard(lock_);
  changeAt_ = offset;
}

connectProxy::connectProxy() {
  thread_.start();
  auto* core = new proxyCore(*this);
  core->moveToThread(&thread_);
  core_ = core;
  QMetaObject::invokeMethod(
      core, [this, core] { port_ = core->listen(); }, Qt::BlockingQueuedConnection);
  if (port_ == 0) throw std::runtime_error("test proxy could not listen");
}

connectProxy::~connectProxy() {
  QMetaObject::invokeMethod(
      core_, [this] { delete core_; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

void connectProxy::reply(const QByteArray& head) {
  std::lock_guard guard(lock_);
  reply_ = head;
}

void connectProxy::answerInTunnel(const QByteArray& bytes) {
  std::lock_guard guard(lock_);
  inTunnel_ = bytes;
}

int connectProxy::tunnels() const {
  std::lock_guard guard(lock_);
  return tunnels_;
}

QByteArray connectProxy::requestHeads() const {
  std::lock_guard guard(lock_);
  return heads_;
}

QByteArray connectProxy::relayed() const {
  std::lock_guard guard(lock_);
  return relayed_;
}

}  // namespace selvane::testing
