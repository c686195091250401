// The update manifest verifier on raw feed bodies, and the round trip of the canonical text: a
// manifest made from the input reads back from its canonical text field for field, and once
// signed it verifies again as that manifest (only checks of its contents may refuse it).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/update/update_manifest.h"
#include "update_fuzz_key.h"

namespace {

using namespace selvane::update;

// Field-by-field equality over the eight fields that the target fills from the input and that
// readCanonical reads back.
bool same(const releaseManifest& a, const releaseManifest& b) {
  return a.version == b.version && a.platform == b.platform && a.package == b.package && a.size == b.size &&
         a.sha256 == b.sha256 && a.notes == b.notes && a.issued == b.issued && a.expires == b.expires;
}

// Reads "name length:bytes\n" lines in the fixed order back into a manifest.
std::optional<releaseManifest> readCanonical(std::string_view text) {
  // Text must open with this header, and then eight fields follow in the order read below.
  constexpr std::string_view header = "selvane-update-manifest-2\n";
  if (!text.starts_with(header)) return std::nullopt;
  text.remove_prefix(header.size());
  // Consumes one field from the front of text. For example, "version 5:0.3.8\n" gives colon 1 and
  // length 5, and text[7] must be the newline.
  const auto field = [&text](std::string_view name) -> std::optional<std::string> {
    if (!text.starts_with(name) || text.size() <= name.size() || text[name.size()] != ' ') return std::nullopt;
    text.remove_prefix(name.size() + 1);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::size_t length = std::stoull(std::string(text.substr(0, colon)));
    if (text.size() < colon + 1 + length + 1 || text[colon + 1 + length] != '\n') return std::nullopt;
    std::string value(text.substr(colon + 1, length));
    text.remove_prefix(colon + 1 + length + 1);
    return value;
  };
  releaseManifest out;
  const auto version = field("version"), platform = field("platform"), package = field("package"), size = field("size"),
             sha = field("sha256"), notes = field("notes"), issued = field("issued"), expires = field("expires");
  // A missing field, a field out of order or any trailing text rejects the whole text.
  if (!version || !platform || !package || !size || !sha || !notes || !issued || !expires || !text.empty())
    return std::nullopt;
  // The sha256 field must parse back into a digest.
  const auto digest = parseHexDigest(*sha);
  if (!digest) return std::nullopt;
  return releaseManifest{
      *version, *platform, *package, std::stoull(*size), *digest, *notes, std::stoull(*issued), std::stoull(*expires)};
}

// Reads eight bytes in host byte order, so the same input yields other numbers on a big-endian
// host.
std::uint64_t number(const std::uint8_t* data) {
  std::uint64_t value = 0;
  std::memcpy(&value, data, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ed25519Seed& seed = selvane::fuzz::updateSeed();
  // The public key is derived once from the fixed seed. The fixed clock of 1,800,000,000 seconds
  // keeps expiry checks repeatable across runs.
  static const ed25519Key key = publicKeyOf(seed).value();
  const std::chrono::sys_seconds now{std::chrono::seconds(1'800'000'000)};
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // Any raw body that verifies must sign again. If the new body fits manifestCap, it must also
  // verify as the same manifest.
  if (const auto verified = verifyManifest(body, key, now)) {
    // What verified signs again, and verifies again as itself.
    const auto again = signManifest(*verified, seed);
    if (!again) __builtin_trap();
    if (again->size() <= manifestCap) {
      const auto back = verifyManifest(*again, key, now);
      if (!back || !same(*back, *verified)) __builtin_trap();
    }
  }

  // The structured part needs 56 bytes: size, issued and expires at 8 bytes each, then 32 digest
  // bytes.
  if (size < 56) return 0;
  releaseManifest made;
  made.size = number(data);
  made.issued = number(data + 8);
  made.expires = number(data + 16);
  std::memcpy(made.sha256.data(), data + 24, 32);
  std::string_view rest = body.substr(56);
  std::string* texts[] = {&made.version, &made.platform, &made.package, &made.notes};
  for (std::size_t i = 0; i < 4; ++i) {
    // The first three texts end at a NUL and the last takes the rest. For example, rest "a\0b"
    // yields version "a", platform "b", and empty package and notes.
    const std::size_t end = i == 3 ? rest.size() : std::min(rest.find('\0'), rest.size());
    *texts[i] = std::string(rest.substr(0, end));
    // The min keeps the cut within rest when no NUL was found.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  // canonicalText of any manifest built here must read back equal.
  const auto read = readCanonical(canonicalText(made));
  if (!read || !same(*read, made)) __builtin_trap();

  const auto signedBody = signManifest(made, seed);
  // A signed body over manifestCap is not verified.
  if (!signedBody || signedBody->size() > manifestCap) return 0;
  const auto back = verifyManifest(*signedBody, key, now, made.platform);
  // Verifying against the manifest's own platform may refuse only for reasons other than the
  // invalid-signature and invalid-format messages, such as expiry. A success must return the same
  // manifest.
  if (back ? !same(*back, made)
           : back.error().message == "更新信息的签名无效" || back.error().message == "更新信息格式无效")
    __builtin_trap();
  return 0;
}
