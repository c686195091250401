// The fixed signing seed of the update fuzz targets and their seed inputs.
#pragma once

#include "platform/update/update_manifest.h"

namespace selvane::fuzz {

inline const update::ed25519Seed& updateSeed() {
  static const update::ed25519Seed seed = [] {
    update::ed25519Seed out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return out;
  }();
  return seed;
}

}  // namespace selvane::fuzz
