// A small HTTPS server for the update tests: listens on 127.0.0.1 on its own thread with a
// self-signed certificate made here, answers each path as the test set it, and can cut a body
// short, redirect, never answer, trickle its head or flood it.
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

struct serverResponse {
  serverResponse(int statusCode = 200, QByteArray content = {}, answerKind answer = answerKind::normal,
                 QByteArray redirect = {})
      : status(statusCode), body(std::move(content)), kind(answer), location(std::move(redirect)) {}
  int status = 200;
  QByteArray body;
  answerKind kind = answerKind::normal;
  QByteArray location;      // sent as Location when set
  QByteArray reason = "X";  // the status line's reason phrase, sent as it stands
  int declared = -1;        // a Content-Length to send in place of the body's own
  int tickMs = 50;          // trickle, headTrickle: one byte this often
  qint64 flood = 0;         // floodLine: bytes of the line; floodLines: number of lines
};

// A certificate for 127.0.0.1 and its key, made with OpenSSL.
struct testCertificate {
  QSslCertificate certificate;
  QSslKey key;
};
testCertificate makeSelfSignedCertificate();

class serverCore;

class httpsServer {
 public:
  httpsServer();  // listening when it returns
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

}  // namespace selvane::testing
