// Seed inputs for update_manifest_fuzz: feed bodies signed with the fuzz key, a few spoiled.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/update/update_manifest.h"
#include "update_fuzz_key.h"

int main(int argc, char** argv) {
  // Exits with 2 unless exactly one folder argument is given.
  if (argc != 2) return 2;
  using namespace selvane::update;
  const std::filesystem::path out(argv[1]);
  // Issued and expires bracket the fuzz target's clock of 1,800,000,000, so this first body
  // verifies there.
  releaseManifest manifest{"0.3.8",
                           std::string(thisPlatform),
                           "https://updates.test/p.tar",
                           4096,
                           {},
                           "修复若干问题\n- 更快的扫描",
                           1'799'000'000,
                           1'801'000'000};
  manifest.sha256.fill(0xab);
  std::vector<std::string> bodies;
  // value() requires signing to succeed for each seed.
  bodies.push_back(signManifest(manifest, selvane::fuzz::updateSeed()).value());
  manifest.expires = 1'799'500'000;  // expired at the fuzz target's time
  bodies.push_back(signManifest(manifest, selvane::fuzz::updateSeed()).value());
  // A different platform with empty notes, still signed with the fuzz key.
  manifest.platform = "darwin-arm64";
  manifest.notes.clear();
  bodies.push_back(signManifest(manifest, selvane::fuzz::updateSeed()).value());
  // Editing the first "0.3.8" after signing leaves a signature that no longer matches the text.
  std::string spoiled = bodies.front();
  spoiled.replace(spoiled.find("0.3.8"), 5, "0.3.9");
  bodies.push_back(spoiled);
  // Bodies are written to seed-N.json in the given folder.
  for (std::size_t i = 0; i < bodies.size(); ++i)
    std::ofstream(out / ("seed-" + std::to_string(i) + ".json"), std::ios::binary) << bodies[i];
  return 0;
}
