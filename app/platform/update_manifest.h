// The update feed's manifest: what a release offers (version, platform, package address, size,
// SHA-256 and notes), signed with Ed25519 over a canonical text. Nothing in a manifest is believed
// before its signature has been checked against the build's public key.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvane::update {

using PublicKey = std::array<std::uint8_t, 32>;
using PrivateSeed = std::array<std::uint8_t, 32>;
using Digest = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kPlatform = "linux-amd64";
// A manifest is a few hundred bytes plus the notes; anything larger is refused unread.
inline constexpr std::size_t kManifestCap = 64 * 1024;

struct Manifest {
  std::string version;
  std::string platform;
  std::string package;  // HTTPS address of the package
  std::uint64_t size = 0;
  Digest sha256{};
  std::string notes;
};

// Strict Base64 (padding required, no blanks, no stray bits).
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);
std::string encodeBase64(const std::uint8_t* data, std::size_t size);

// The build's signing key: exactly 44 Base64 characters for 32 bytes.
std::expected<PublicKey, std::string> decodePublicKey(std::string_view base64);

std::string hexText(const std::uint8_t* data, std::size_t size);  // lower case
std::string hexDigest(const Digest& digest);
std::optional<Digest> parseHexDigest(std::string_view hex);

// Dotted decimal versions ("0.3.7"): one to four parts of at most nine digits each. Missing parts
// count as zero, so "1.2" equals "1.2.0".
std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text);
// Negative, zero or positive as a is older than, equal to or newer than b; both must parse.
int compareVersions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

// The exact bytes that are signed: a fixed header, then every field in a fixed order as
// "name length:bytes" lines, so that no two manifests share a text.
std::string canonicalText(const Manifest& manifest);

// Parses a feed body, checks its signature with the key, and only then its contents: the
// platform must be ours, the package address HTTPS, the size positive, the version well formed.
std::expected<Manifest, std::string> verifyManifest(std::string_view body, const PublicKey& key,
                                                    std::string_view platform = kPlatform);

// The publishing side: the manifest as a feed body signed with the seed's Ed25519 key.
std::expected<std::string, std::string> signManifest(const Manifest& manifest, const PrivateSeed& seed);
std::expected<PublicKey, std::string> publicKeyOf(const PrivateSeed& seed);

}  // namespace selvane::update
