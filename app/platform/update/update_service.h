// The update service as the application uses it: a background check for an offered version, a
// change notification, and the service's own update window. A build without a feed address gets
// the switched-off service: no check reaches the network and its menu item does nothing.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <QObject>

#include "workspace/engine_types.h"

namespace selvane {

struct updateOffer {
  bool available = false;
  std::string version;  // empty when none is offered
};

class updateService : public QObject {
  Q_OBJECT
 public:
  // Whether the service does anything at all (the menu item is enabled only then).
  virtual bool enabled() const = 0;
  // Asks the feed for the offered update; called from a background task, answers within deadline.
  virtual Result<updateOffer> check(std::chrono::milliseconds deadline) = 0;
  // The user-initiated check: shows the service's own update window. UI thread.
  virtual void showUpdateWindow() = 0;
 signals:
  // The service learned something new; the application then runs one check. UI thread.
  void changed();
};

struct updateSettings {
  std::string feed;  // HTTPS address; empty turns the service off
  std::string key;   // Ed25519 public key, 44 Base64 characters
};

// Registers the service for these settings, or answers why it cannot be.
Result<std::unique_ptr<updateService>> registerUpdateService(const updateSettings& settings);

}  // namespace selvane
