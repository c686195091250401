#include "platform/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>

#include "selvane_base/file_descriptor.h"
#include "selvane_base/paths.h"

namespace selvane {

std::vector<std::string> decodeHandOver(const QByteArray& message) {
  std::vector<std::string> paths;
  if (message.isEmpty()) return paths;
  for (const QByteArray& part : message.split('\0')) {
    if (!part.isEmpty()) paths.emplace_back(part.constData(), static_cast<std::size_t>(part.size()));
  }
  return paths;
}

QByteArray encodeHandOver(const std::vector<std::string>& paths) {
  QByteArray out;
  for (const auto& p : paths) {
    if (!base::usablePath(p)) continue;
    out.append(p.data(), static_cast<qsizetype>(p.size()));
    out.append('\0');
  }
  return out;
}

bool singleInstance::privateFolder(const QString& path, uid_t user) {
  return base::openPrivateFolder(QFile::encodeName(path).toStdString(), user).has_value();
}

std::expected<QString, std::string> singleInstance::runtimeFolder(const places& where) {
  if (where.runtime.startsWith(QLatin1Char('/')) && QDir(where.runtime).exists()) return where.runtime;
  // Another user can make this name first, open or with a lock of their own in it.
  QString shared = where.temp + QStringLiteral("/selvane-%1").arg(where.user);
  if (privateFolder(shared, where.user)) return shared;
  QString own = where.home;
  for (const QString& part : {QStringLiteral(".cache"), QStringLiteral("selvane"), QStringLiteral("run")}) {
    own += QLatin1Char('/') + part;
    ::mkdir(QFile::encodeName(own).constData(), 0700);  // parents that exist stay as they are
  }
  // A link or a folder others may enter is refused here as it is in the temporary folder.
  if (!privateFolder(own, where.user))
    return std::unexpected("No private run folder: " + QFile::encodeName(own).toStdString() +
                           " must be a real folder of this user's with mode 0700");
  return own;
}

std::expected<QString, std::string> singleInstance::runtimeFolder() {
  return runtimeFolder(
      {QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")), QDir::tempPath(), QDir::homePath(), ::geteuid()});
}

singleInstance::singleInstance(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent),
      lockPath_(folder + QLatin1Char('/') + name + QStringLiteral(".lock")),
      socketPath_(folder + QLatin1Char('/') + name + QStringLiteral(".socket")),
      lock_(lockPath_) {
  // Only a lock whose process is gone is stale, however old it is.
  lock_.setStaleLockTime(0);
  connect(&server_, &QLocalServer::newConnection, this, &singleInstance::receive);
}

singleInstance::~singleInstance() = default;

bool singleInstance::acquire() {
  if (!lock_.tryLock(0)) return false;
  // A socket left by a crashed holder would refuse our listen.
  QLocalServer::removeServer(socketPath_);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.listen(socketPath_);
  return true;
}

bool singleInstance::handOver(const std::vector<std::string>& paths, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  // The holder may still be starting: it listens only after taking the lock.
  while (true) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(500)) {
      socket.write(encodeHandOver(paths));
      bool ok = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
      return ok;
    }
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(50);
  }
}

void singleInstance::receive() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    struct message {
      QByteArray data;
      bool delivered = false;
    };
    auto got = std::make_shared<message>();
    auto finish = [this, socket, got] {
      if (got->delivered) return;
      got->delivered = true;
      got->data.append(socket->readAll());
      socket->deleteLater();
      emit handedOver(decodeHandOver(got->data));
    };
    connect(socket, &QLocalSocket::readyRead, socket, [socket, got] { got->data.append(socket->readAll()); });
    connect(socket, &QLocalSocket::disconnected, this, finish);
    if (socket->state() != QLocalSocket::ConnectedState) finish();
  }
}

}  // namespace selvane
