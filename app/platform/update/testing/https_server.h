// A small HTTPS server for the update tests: listens on 127.0.0.1 on its own thread with a
// self-signed certificate made here, answers each path as the test set it, and can cut a body
// short, redirect, never answer, trickle its head or flood it. Beside it, a small CONNECT proxy.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QThread>

namespace selvane::testing {

// normal: the body, then the connection closes; truncated: a declared length 100 bytes longer
// than the body; noLength: no Content-Length; silent: never answers; stalled: the head and body,
// then the connection stays open; trickle: the body one byte per tick, then the connection closes;
// headTrickle: the head one byte per tick, then the body; floodLine: a head with one header line of
// flood bytes; floodLines: a head of flood short header lines (both written as fast as the client
// reads, and never ended).
enum class answerKind { normal, truncated, noLength, silent, stalled, trickle, headTrickle, floodLine, floodLines };

// How the end of a body closes the connection: with TLS close_notify, by a bare TCP FIN under the
// TLS session, or by a TCP RST.
enum class closeKind { notify, fin, reset };

struct serverResponse {
  serverResponse(int statusCode = 200, QByteArray content = {}, answerKind answer = answerKind::normal,
                 QByteArray redirect = {})
      : status(statusCode), body(std::move(content)), kind(answer), location(std::move(redirect)) {}
  int status = 200;
  QByteArray body;
  answerKind kind = answerKind::normal;
  QByteArray location;                  // sent as Location when set
  QByteArray reason = "X";              // the status line's reason phrase, sent as it stands
  int declared = -1;                    // a Content-Length to send in place of the body's own
  int tickMs = 50;                      // trickle, headTrickle: one byte this often
  qint64 bytesPerSecond = 0;            // trickle: the body paced at this rate, in place of a byte a tick
  int headDelayMs = 0;                  // waits this long before the head
  QByteArray rawHead;                   // sent in place of the head made of the fields above, blank line included
  closeKind close = closeKind::notify;  // normal, truncated, noLength, trickle
  qint64 flood = 0;                     // floodLine: bytes of the line; floodLines: number of lines
};

// A certificate and its key, made with OpenSSL: for 127.0.0.1, or for the DNS name given.
struct testCertificate {
  QSslCertificate certificate;
  QSslKey key;
};
testCertificate makeSelfSignedCertificate(const char* dnsName = nullptr);

class serverCore;

class httpsServer {
 public:
  // Listening when it returns; with a DNS name, its certificate names that host and not 127.0.0.1.
  explicit httpsServer(const char* dnsName = nullptr);
  ~httpsServer();

  void route(const QByteArray& path, serverResponse response);
  QString url(const QByteArray& path) const;
  quint16 port() const { return port_; }
  const QSslCertificate& certificate() const { return cert_.certificate; }
  int requests(const QByteArray& path) const;
  // Bytes written so far to the connections of floods.
  qint64 flooded() const { return flooded_.load(); }

  // What the server's thread reads.
  std::optional<serverResponse> answerFor(const QByteArray& path);

 private:
  testCertificate cert_;
  QThread thread_;
  QObject* core_ = nullptr;
  quint16 port_ = 0;
  mutable std::mutex lock_;
  std::map<QByteArray, serverResponse> routes_;
  std::map<QByteArray, int> counts_;
  std::atomic<qint64> flooded_{0};

  friend class serverCore;
};

class proxyCore;

// An HTTP CONNECT proxy on 127.0.0.1, on its own thread: answers every CONNECT with its reply
// (200 by default) and, when that reply is 2xx, relays the bytes both ways and keeps a copy.
class connectProxy {
 public:
  connectProxy();  // listening when it returns
  ~connectProxy();

  void reply(const QByteArray& head);  // sent as it stands, blank line included
  // When set, a 2xx reply opens no tunnel: the client's first bytes after it are answered with
  // these, as a proxy that talks where the server should. Empty: relays again.
  void answerInTunnel(const QByteArray& bytes);
  // When set, the byte at this offset of what each tunnel carries from the server is changed, as
  // a fault on the path would; -1: carried as it came.
  void changeServerByteAt(qint64 offset);
  quint16 port() const { return port_; }
  int tunnels() const;              // CONNECT requests received
  QByteArray requestHeads() const;  // every request head received, one after another
  QByteArray relayed() const;       // every byte it carried, in both directions

 private:
  QThread thread_;
  QObject* core_ = nullptr;
  quint16 port_ = 0;
  mutable std::mutex lock_;
  QByteArray reply_ = "HTTP/1.1 200 Connection established\r\n\r\n";
  QByteArray heads_, relayed_, inTunnel_;
  qint64 changeAt_ = -1;
  int tunnels_ = 0;

  friend class proxyCore;
};

}  // namespace selvane::testing
