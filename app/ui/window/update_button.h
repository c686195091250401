// The top bar's update button: a small icon button shown only while an update is offered, labelled
// "发现新版本" and the offered version, its download icon turning; a click is the user-initiated
// check, which opens the update service's own window.
#pragma once

#include <functional>
#include <string>

#include <QString>
#include <QWidget>

#include "ui/widgets/small_icon_button.h"

namespace selvane::ui {

class UpdateButton : public SmallIconButton {
  Q_OBJECT
 public:
  // askForUpdate: the update service's user-initiated check; absent, the button only shows the offer.
  explicit UpdateButton(std::function<void()> askForUpdate, QWidget* parent = nullptr);

  // Brings the button up to date from the workspace's updateAvailable and updateVersion.
  void sync(bool available, const std::string& version);

  static QString labelFor(const std::string& version);
};

}  // namespace selvane::ui
