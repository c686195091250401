#include "platform/update/update_window.h"

#include <chrono>
#include <utility>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/update/update_fetch.h"
#include "platform/update/update_signed_service.h"

namespace selvane {

namespace {
QString versionText(const std::string& version) { return QStringLiteral("v") + QString::fromStdString(version); }

bool expired(const update::releaseManifest& offer, std::chrono::sys_seconds now) {
  return now.time_since_epoch().count() >= static_cast<std::int64_t>(offer.expires);
}

constexpr const char* statusProperty = "selvaneUpdateStatus";

// The status as a screen reader meets it: a notification named by its text, as the main window's
// messages are.
class statusAccessible final : public QAccessibleWidget {
 public:
  explicit statusAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Notification) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* statusAccessibleOf(const QString&, QObject* object) {
  auto* label = qobject_cast<QLabel*>(object);
  return label && label->property(statusProperty).toBool() ? new statusAccessible(label) : nullptr;
}
}  // namespace

UpdateWindow::UpdateWindow(signedUpdateService& service, QWidget* parent)
    : QWidget(parent, Qt::Window), service_(service) {
  setWindowTitle(QStringLiteral("Selvane 更新"));
  resize(480, 360);

  static const bool factory = (QAccessible::installFactory(statusAccessibleOf), true);
  static_cast<void>(factory);
  status_ = new QLabel(this);
  status_->setProperty(statusProperty, true);  // before anything asks for its interface
  status_->setWordWrap(true);
  // It shows what the network and the feed said: never let that draw its own formatting.
  status_->setTextFormat(Qt::PlainText);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  status_->setFocusPolicy(Qt::StrongFocus);  // an error can be gone back to with Tab
  notes_ = new QPlainTextEdit(this);
  notes_->setReadOnly(true);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 1000);
  action_ = new QPushButton(this);
  close_ = new QPushButton(QStringLiteral("关闭"), this);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(action_);
  buttons->addWidget(close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(notes_, 1);
  layout->addWidget(progress_);
  layout->addLayout(buttons);

  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  connect(action_, &QPushButton::clicked, this, [this] {
    switch (stage_) {
      case windowStage::offered: return startDownload();
      case windowStage::downloading: return cancelDownload();
      default: return startCheck();
    }
  });
  setStage(windowStage::idle, QString());
}

UpdateWindow::~UpdateWindow() {
  // An install under way is let finish: its staging folder and its one rename of `current` keep it
  // whole either way, but the task's package and lock should not outlive the window. Its posted
  // result goes with the window.
  if (installer_.joinable()) installer_.join();
  delete fetch_;  // before the writer, whose file it would still fill
  fetch_ = nullptr;
}

QString UpdateWindow::statusText() const { return status_->text(); }
QString UpdateWindow::notesText() const { return notes_->toPlainText(); }

void UpdateWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void UpdateWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Its showing tells the status; a text that follows in the same turn is read then, not told twice.
  justShown_ = true;
  QTimer::singleShot(0, this, [this] { justShown_ = false; });
}

void UpdateWindow::setStage(windowStage stage, const QString& status) {
  stage_ = stage;
  const bool shownBefore = status_->isVisible();
  status_->setText(status);
  // Never shown empty: a notification that comes to be shown is spoken, with nothing to say.
  status_->setVisible(!status.isEmpty());
  if (!status.isEmpty()) tellStatus(!shownBefore);
  const bool offered = offer_.has_value() && (stage == windowStage::offered || stage == windowStage::downloading ||
                                              stage == windowStage::installing || stage == windowStage::installed ||
                                              stage == windowStage::kept || stage == windowStage::failed);
  notes_->setVisible(offered);
  notes_->setPlainText(offered ? QString::fromStdString(offer_->notes) : QString());
  progress_->setVisible(stage == windowStage::downloading);
  switch (stage) {
    case windowStage::offered: action_->setText(QStringLiteral("下载并安装")); break;
    case windowStage::downloading: action_->setText(QStringLiteral("取消下载")); break;
    default: action_->setText(QStringLiteral("再次检查")); break;
  }
  action_->setEnabled(stage != windowStage::checking);
  action_->setVisible(stage != windowStage::installing && stage != windowStage::installed &&
                      stage != windowStage::kept);
  emit stageChanged(stage);
}

void UpdateWindow::tellStatus(bool shownNow) {
  if (!status_->isVisible()) return;  // the window's showing tells it
  QAccessibleEvent name(status_, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  // AT-SPI has no alert event: a screen reader speaks a notification as it comes to be shown, and
  // the new name of what holds the keyboard. A label that has just been shown has told it already.
  const bool toldByShowing = std::exchange(justShown_, false);
  if (!shownNow && !toldByShowing && !status_->hasFocus()) {
    QAccessibleEvent shown(status_, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  }
  QAccessibleEvent raised(status_, QAccessible::Alert);
  QAccessible::updateAccessibility(&raised);
}

void UpdateWindow::startCheck() {
  if (stage_ == windowStage::checking || stage_ == windowStage::downloading || stage_ == windowStage::installing)
    return;
  offer_.reset();
  setStage(windowStage::checking, QStringLiteral("正在检查更新…"));
  auto body = std::make_shared<QByteArray>();
  const update::fetchLimits limits{static_cast<qint64>(update::manifestCap), updateCheckDeadline};
  fetch_ = new update::httpsFetch(
      QUrl(service_.settings().feed, QUrl::StrictMode), limits, service_.settings().trusted,
      [body](const QByteArray& chunk) {
        *body += chunk;
        return true;
      },
      this);
  connect(fetch_, &update::httpsFetch::finished, this, [this, body](const QString& error) {
    fetch_->deleteLater();
    fetch_ = nullptr;
    if (!error.isEmpty()) return setStage(windowStage::failed, QStringLiteral("检查更新失败：") + error);
    auto offer = service_.evaluate(*body);
    if (!offer)
      return setStage(windowStage::failed,
                      QStringLiteral("检查更新失败：") + QString::fromStdString(offer.error().message));
    service_.offerSeen(*offer);
    if (!*offer) {
      return setStage(windowStage::upToDate,
                      QStringLiteral("Selvane 已是最新版本（v%1）。").arg(service_.currentVersion()));
    }
    offer_ = std::move(*offer);
    setStage(
        windowStage::offered,
        QStringLiteral("发现新版本 %1（当前 v%2）。").arg(versionText(offer_->version), service_.currentVersion()));
  });
  fetch_->start();
}

void UpdateWindow::startDownload() {
  if (stage_ != windowStage::offered || !offer_) return;
  // The window may have stood open since the check: an offer that has expired is not fetched.
  if (expired(*offer_, service_.settings().clock()))
    return setStage(windowStage::failed, QStringLiteral("下载失败：更新信息已过期，请重新检查更新"));
  writer_ = std::make_unique<update::packageWriter>();
  const std::string name = update::packageFileName(offer_->version);
  if (auto opened = writer_->open(service_.settings().downloadDir.toStdString(), name, offer_->size); !opened) {
    writer_.reset();
    return setStage(windowStage::failed, QStringLiteral("下载失败：") + QString::fromStdString(opened.error().message));
  }
  progress_->setValue(0);
  setStage(windowStage::downloading, QStringLiteral("正在下载 %1…").arg(versionText(offer_->version)));
  const update::fetchLimits limits = update::downloadLimits(offer_->size);
  auto* writer = writer_.get();
  fetch_ = new update::httpsFetch(
      QUrl(QString::fromStdString(offer_->package), QUrl::StrictMode), limits, service_.settings().trusted,
      [writer](const QByteArray& chunk) {
        return writer->write(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      },
      this);
  const auto total = static_cast<double>(offer_->size);
  connect(fetch_, &update::httpsFetch::progress, this, [this, total](qint64 received, qint64) {
    progress_->setValue(static_cast<int>(1000.0 * static_cast<double>(received) / total));
  });
  connect(fetch_, &update::httpsFetch::finished, this, &UpdateWindow::downloadFinished);
  fetch_->start();
}

void UpdateWindow::cancelDownload() {
  if (stage_ == windowStage::downloading && fetch_) fetch_->cancel();
}

void UpdateWindow::downloadFinished(const QString& error) {
  fetch_->deleteLater();
  fetch_ = nullptr;
  auto writer = std::move(writer_);
  if (!error.isEmpty()) {
    writer->discard();
    return setStage(windowStage::failed, QStringLiteral("下载失败：") + error);
  }
  auto install = update::findSelfContainedInstall(service_.settings().executablePath.toStdString());
  // After an install of this program's own, `current` leads to the folder it made.
  if (install && !service_.installedFolder().empty()) install->current = service_.installedFolder();
  setStage(
      windowStage::installing,
      (install ? QStringLiteral("正在安装 %1…") : QStringLiteral("正在验证 %1…")).arg(versionText(offer_->version)));
  // Reading a package near the size cap back and unpacking it take seconds: not on the UI thread.
  // The writer goes with the task, so the download folder stays locked until the install is done.
  installer_ = std::thread([this, writer = std::move(writer), install, manifest = *offer_,
                            installer = service_.settings().install]() mutable {
    installOutcome outcome;
    const auto kept = writer->finish(manifest.sha256);
    if (!kept) {
      outcome.error = QStringLiteral("下载失败：") + QString::fromStdString(kept.error().message);
    } else if (!install) {
      outcome = {windowStage::kept, {}, QString::fromStdString(*kept), {}};
    } else if (const auto installed = installer(*install, *kept, manifest); !installed) {
      outcome = {
          windowStage::kept, QString::fromStdString(installed.error().message), QString::fromStdString(*kept), {}};
    } else {
      QFile::remove(QString::fromStdString(*kept));
      outcome = {windowStage::installed, {}, {}, *installed};
    }
    writer.reset();
    // The window waits for this task before it goes, so it is still there to post to.
    QMetaObject::invokeMethod(
        this, [this, outcome] { installFinished(outcome); }, Qt::QueuedConnection);
  });
}

void UpdateWindow::installFinished(const installOutcome& outcome) {
  installer_.join();
  const QString version = versionText(offer_->version);
  switch (outcome.stage) {
    case windowStage::kept:
      keptPackage_ = outcome.package;
      if (outcome.error.isEmpty()) {
        return setStage(windowStage::kept, QStringLiteral("%1 的更新包已下载并通过验证，保存在：\n%2\n"
                                                          "此安装不是独立的用户安装，不能自动替换，请手动安装。")
                                               .arg(version, outcome.package));
      }
      return setStage(windowStage::kept,
                      QStringLiteral("安装失败：%1\n已验证的更新包保存在：\n%2").arg(outcome.error, outcome.package));
    case windowStage::installed:
      service_.installed(*offer_, outcome.folder);
      return setStage(windowStage::installed, QStringLiteral("已安装 %1，重新启动 Selvane 后生效。").arg(version));
    default: return setStage(windowStage::failed, outcome.error);
  }
}

}  // namespace selvane
