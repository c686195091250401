// The top bar's update button: shown only while an update is offered, labelled with the offered
// version, its download icon turning; a click is the user-initiated check, which opens the update
// service's own window.
#pragma once

#include <QIcon>
#include <QToolButton>
#include <string>

class QVariantAnimation;

namespace selvane {

class updateService;

class UpdateButton : public QToolButton {
  Q_OBJECT
 public:
  // The service may be null (no update service registered): the button then only shows the offer.
  UpdateButton(updateService* service, QIcon icon, QWidget* parent = nullptr);

  // Brings the button up to date from the workspace's updateAvailable and updateVersion.
  void sync(bool available, const std::string& version);

  static QString labelFor(const std::string& version);

 private:
  void paintRotated(qreal degrees);

  QIcon icon_;
  QVariantAnimation* spin_ = nullptr;
};

}  // namespace selvane
