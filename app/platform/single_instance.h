// One running instance per user: a lock file and a local socket in the runtime folder. A second
// start hands its absolute paths to the first and ends; a lock left by a crashed instance is
// taken over.
#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

namespace selvane {

class singleInstance : public QObject {
  Q_OBJECT
 public:
  // folder: where the lock and the socket live (the per-user runtime folder); name: their stem.
  singleInstance(const QString& folder, const QString& name, QObject* parent = nullptr);
  ~singleInstance() override;

  // True when this process now holds the lock and listens for later starts.
  bool acquire();
  // Sends the paths to the running instance; false when none could be reached.
  bool handOver(const std::vector<std::string>& paths, int timeoutMs = 3000);

  // Where runtimeFolder looks: the runtime folder, the temporary folder, the home folder and the
  // user whose folder it must be.
  struct places {
    QString runtime;
    QString temp;
    QString home;
    uid_t user = 0;
  };
  // The per-user runtime folder: $XDG_RUNTIME_DIR; else "<temp>/selvane-<uid>" when it is (or can
  // be made) a real folder of this user's with mode 0700, since anyone can make that name first;
  // else "<home>/.cache/selvane/run" on the same terms. When neither is, answers why.
  static std::expected<QString, std::string> runtimeFolder();
  static std::expected<QString, std::string> runtimeFolder(const places& where);
  // Whether path is, or can be made, a real folder (not a link) owned by user with mode 0700.
  static bool privateFolder(const QString& path, uid_t user);

 signals:
  // A later start asked for these paths (possibly none: it only wants the window raised).
  void handedOver(const std::vector<std::string>& paths);

 private:
  void receive();
  QString lockPath_, socketPath_;
  QLockFile lock_;
  QLocalServer server_;
};

// Splits the hand-over message: paths joined by NUL bytes (a path never holds one).
std::vector<std::string> decodeHandOver(const QByteArray& message);
QByteArray encodeHandOver(const std::vector<std::string>& paths);

}  // namespace selvane
