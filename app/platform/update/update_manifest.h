// The update feed's manifest: what a release offers (version, platform, package address, size,
// SHA-256 and notes), signed with Ed25519 over a canonical text. Nothing in a manifest is believed
// before its signature has been checked against the build's public key.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/engine_types.h"

namespace selvane::update {

using ed25519Key = std::array<std::uint8_t, 32>;
using ed25519Seed = std::array<std::uint8_t, 32>;
using sha256Digest = std::array<std::uint8_t, 32>;

inline constexpr std::string_view thisPlatform = "linux-amd64";
// A manifest is a few hundred bytes plus the notes; anything larger is refused unread.
inline constexpr std::size_t manifestCap = 64 * 1024;
// Freshness: a manifest may be dated at most a day ahead of the clock (clocks drift; a later date
// remembered against replays would refuse every honest update until then), and may count for at
// most 30 days from its issue time.
inline constexpr std::uint64_t issuedAheadLimit = 24 * 3600;
inline constexpr std::uint64_t validityLimit = 30 * 24 * 3600;

struct releaseManifest {
  std::string version;
  std::string platform;
  std::string package;  // HTTPS address of the package
  std::uint64_t size = 0;
  sha256Digest sha256{};
  std::string notes;
  // Seconds since 1970 (UTC): when the release was signed and when its manifest stops counting, so
  // that an old manifest cannot be replayed for ever.
  std::uint64_t issued = 0;
  std::uint64_t expires = 0;
};

// Strict Base64 (padding required, no blanks, no stray bits).
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);
std::string encodeBase64(const std::uint8_t* data, std::size_t size);

// The build's signing key: exactly 44 Base64 characters for 32 bytes, a canonical encoding (y below
// the field prime) and none of the small-order points, which verify signatures made without any
// private key.
Result<ed25519Key> decodePublicKey(std::string_view base64);
bool usableKey(const ed25519Key& key);

std::string hexDigest(const sha256Digest& digest);  // lower case
std::optional<sha256Digest> parseHexDigest(std::string_view hex);

// Dotted decimal versions ("0.3.7"): one to four parts of at most nine digits each. Missing parts
// count as zero, so "1.2" equals "1.2.0".
std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text);
// Negative, zero or positive as a is older than, equal to or newer than b; both must parse.
int compareVersions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

// The exact bytes that are signed: a fixed header, then every field in a fixed order as
// "name length:bytes" lines, so that no two manifests share a text.
std::string canonicalText(const releaseManifest& manifest);

// Parses a feed body, checks its signature with the key, and only then its contents: the
// platform must be ours, the package address HTTPS, the size positive, the version well formed,
// the expiry after the issue time and still ahead of now.
Result<releaseManifest> verifyManifest(std::string_view body, const ed25519Key& key, std::chrono::sys_seconds now,
                                       std::string_view platform = thisPlatform);

// The publishing side: the manifest as a feed body signed with the seed's Ed25519 key; its issue
// time and expiry are set by the caller (expiry after issue).
Result<std::string> signManifest(const releaseManifest& manifest, const ed25519Seed& seed);
Result<ed25519Key> publicKeyOf(const ed25519Seed& seed);

}  // namespace selvane::update
