// A small HTTPS server for the update tests: listens on 127.0.0.1 on its own thread with a
// self-signed certificate made here, answers each path as the test set it, and can cut a body
// short, redirect or never answer.
#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QThread>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace selvane::testing {

struct Response {
  enum class Kind { Normal, Truncated, NoLength, Silent };
  Response(int status_ = 200, QByteArray body_ = {}, Kind kind_ = Kind::Normal, QByteArray location_ = {})
      : status(status_), body(std::move(body_)), kind(kind_), location(std::move(location_)) {}
  int status = 200;
  QByteArray body;
  Kind kind = Kind::Normal;
  QByteArray location;  // sent as Location when set
};

// A certificate for 127.0.0.1 and its key, made with OpenSSL.
struct TestCertificate {
  QSslCertificate certificate;
  QSslKey key;
};
TestCertificate makeSelfSignedCertificate();

class HttpsServer {
 public:
  HttpsServer();  // listening when it returns
  ~HttpsServer();

  void route(const QByteArray& path, Response response);
  QString url(const QByteArray& path) const;
  quint16 port() const { return port_; }
  const QSslCertificate& certificate() const { return cert_.certificate; }
  int requests(const QByteArray& path) const;

  // What the server's thread reads.
  std::optional<Response> answerFor(const QByteArray& path);

 private:
  TestCertificate cert_;
  QThread thread_;
  QObject* core_ = nullptr;
  quint16 port_ = 0;
  mutable std::mutex lock_;
  std::map<QByteArray, Response> routes_;
  std::map<QByteArray, int> counts_;
};

}  // namespace selvane::testing
