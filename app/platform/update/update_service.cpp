#include "platform/update/update_service.h"

#include "platform/update/update_signed_service.h"

namespace selvane {
namespace {

// A build without a feed address: nothing reaches the network and the window never opens.
class switchedOffUpdateService final : public updateService {
 public:
  bool enabled() const override { return false; }
  Result<updateOffer> check(std::chrono::milliseconds) override { return updateOffer{}; }
  void showUpdateWindow() override {}
};

}  // namespace

Result<std::unique_ptr<updateService>> registerUpdateService(const updateSettings& settings) {
  if (settings.feed.empty()) return std::unique_ptr<updateService>(std::make_unique<switchedOffUpdateService>());
  auto service = signedUpdateService::create(buildUpdateSettings(settings));
  if (!service) return std::unexpected(service.error());
  return std::unique_ptr<updateService>(std::move(*service));
}

}  // namespace selvane
