/*
 * Builds the update service for builds without an update client. An empty feed gives a
 * switched-off service, and any other feed is refused with an error naming it.
 */
#include "platform/update_service.h"

namespace selvane {
namespace {

// Reports itself disabled. check answers a default updateOffer with no error, and the window call
// does nothing.
class switchedOffUpdateService final : public updateService {
 public:
  bool enabled() const override { return false; }
  Result<updateOffer> check(std::chrono::milliseconds) override { return updateOffer{}; }
  void showUpdateWindow() override {}
};

}  // namespace

Result<std::unique_ptr<updateService>> registerUpdateService(const updateSettings& settings) {
  if (settings.feed.empty()) return std::unique_ptr<updateService>(std::make_unique<switchedOffUpdateService>());
  return std::unexpected(Error{"this build has no update client for the feed " + settings.feed});
}

}  // namespace selvane
