/*
 * Reads, checks and writes signed release manifests. verifyManifest caps and parses a JSON body,
 * pulls typed fields, rebuilds the canonical text from them and checks the Ed25519 signature
 * through OpenSSL before any content rule is applied. signManifest builds the same canonical text,
 * signs it and writes the JSON with a Base64 signature. Both sides go through canonicalText, so
 * its field order and encodings bind signer and verifier together. Strict Base64, lower-case hex
 * digests, key screening and dotted-version parsing support them.
 */
#include "platform/update/update_manifest.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "selvane_base/hex_text.h"

namespace selvane::update {
namespace {

// A character's index here is its 6-bit value, in both directions.
constexpr std::string_view base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The second text adds the issue and expiry times; a first-text signature never matches it.
constexpr std::string_view canonicalHeader = "selvane-update-manifest-2\n";
// verifySignature refuses any other length before OpenSSL sees it.
constexpr std::size_t signatureSize = 64;

// Returns -1 for any character outside the alphabet, '=' included, so decodeBase64 must handle
// padding before calling this.
int base64Value(char c) {
  const auto at = base64Alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Deleters let unique_ptr free OpenSSL objects on every early return.
struct pkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct mdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using pkeyPtr = std::unique_ptr<EVP_PKEY, pkeyFree>;
using mdCtxPtr = std::unique_ptr<EVP_MD_CTX, mdCtxFree>;

// The encodings of the eight small-order points (y = 0, 1, p - 1, the two order-8 values, and
// p, p + 1 written past the prime), without the sign bit, which is ignored when comparing.
constexpr std::array<std::array<std::uint8_t, 32>, 7> smallOrderKeys = {{
    {},
    {0x01},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
}};

// y at or above p = 2^255 - 19 (little endian, sign bit aside).
bool nonCanonical(const ed25519Key& key) {
  // Only a top byte of 0x7f (sign bit masked), bytes 1 to 30 all 0xff and a low byte of 0xed or
  // more pass; with the rest so, key[0] = 0xec returns false and 0xed returns true.
  if ((key[31] & 0x7f) != 0x7f || key[0] < 0xed) return false;
  return std::all_of(key.begin() + 1, key.begin() + 31, [](std::uint8_t b) { return b == 0xff; });
}

// usableKey runs first, so a screened key fails whatever OpenSSL would accept; every failure
// yields false, not an error.
bool verifySignature(const ed25519Key& key, std::string_view message, const std::vector<std::uint8_t>& signature) {
  if (!usableKey(key)) return false;
  pkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  mdCtxPtr ctx(EVP_MD_CTX_new());
  // Tested after both allocations, so a null from either is caught here.
  if (!pkey || !ctx || signature.size() != signatureSize) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The length is the value's byte count in decimal: appendField(out, "notes", "a\nb") adds "notes
// 3:a\nb\n", so a newline inside a value cannot pose as a field boundary.
void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ' ';
  out += std::to_string(value.size());
  out += ':';
  out += value;
  out += '\n';
}

// The pointer points into doc and lives only as long as it; a missing key or a non-string value
// gives nullptr.
const std::string* stringField(const nlohmann::json& doc, const char* name) {
  const auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

// Empty text gives an empty vector. '=' is accepted only in the last group's third and fourth
// places, and any character after a '=' fails, so "ab=c" is refused.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=' && last && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[j] = base64Value(c);
      if (v[j] < 0) return std::nullopt;
    }
    // "TQ==" gives 19 << 18 | 16 << 12 = 0x4D0000, low 16 bits zero, one byte 0x4D; "TR==" leaves
    // 0x1000 in those bits and is refused.
    const auto triple = static_cast<std::uint32_t>((v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3]);
    // Bits below the last decoded byte must be zero, so every byte string has one text.
    if ((pad == 1 && (triple & 0xFFu) != 0) || (pad == 2 && (triple & 0xFFFFu) != 0)) return std::nullopt;
    // The padding count decides how many bytes the group yields: none gives three, one gives two,
    // two give one.
    out.push_back(static_cast<std::uint8_t>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(triple >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(triple));
  }
  return out;
}

// Bytes missing from the last group count as zero and their characters become '=': the single byte
// 0x4D encodes as "TQ==".
std::string encodeBase64(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t n = std::min<std::size_t>(3, size - i);
    std::uint32_t triple = static_cast<std::uint32_t>(data[i]) << 16;
    if (n > 1) triple |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (n > 2) triple |= data[i + 2];
    out += base64Alphabet[(triple >> 18) & 63];
    out += base64Alphabet[(triple >> 12) & 63];
    out += n > 1 ? base64Alphabet[(triple >> 6) & 63] : '=';
    out += n > 2 ? base64Alphabet[triple & 63] : '=';
  }
  return out;
}

// The first 31 bytes must match exactly and the last with bit 7 masked, so both sign variants of a
// listed encoding are refused.
bool usableKey(const ed25519Key& key) {
  if (nonCanonical(key)) return false;
  return std::none_of(smallOrderKeys.begin(), smallOrderKeys.end(), [&key](const auto& blocked) {
    return std::equal(key.begin(), key.begin() + 31, blocked.begin()) && (key[31] & 0x7f) == blocked[31];
  });
}

Result<ed25519Key> decodePublicKey(std::string_view base64) {
  // Only a 44-character text can decode to 32 bytes with one '='; the size is still checked after
  // decoding.
  const auto bytes = base64.size() == 44 ? decodeBase64(base64) : std::nullopt;
  if (!bytes || bytes->size() != 32) return fail("更新签名公钥无效");
  ed25519Key key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  if (!usableKey(key)) return fail("更新签名公钥无效");
  return key;
}

std::string hexDigest(const sha256Digest& digest) { return base::hexText(digest.data(), digest.size()); }

// Exactly 64 characters, two per byte with the high nibble first.
std::optional<sha256Digest> parseHexDigest(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  sha256Digest out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    unsigned value = 0;
    const char* first = hex.data() + 2 * i;
    // Lower case only: the text is signed, so one digest must have one spelling.
    for (const char* p = first; p != first + 2; ++p) {
      if (*p >= '0' && *p <= '9') {
        value = value * 16 + static_cast<unsigned>(*p - '0');
      } else if (*p >= 'a' && *p <= 'f') {
        value = value * 16 + static_cast<unsigned>(*p - 'a' + 10);
      } else {
        return std::nullopt;
      }
    }
    out[i] = static_cast<std::uint8_t>(value);
  }
  return out;
}

// Splits on '.'; each part has 1 to 9 digits, so it fits in 32 bits. An empty part ("", "1..2",
// "1.") or a fifth part fails; from_chars takes no sign, and "01" reads as 1. "0.3.7" gives {0, 3,
// 7}.
std::optional<std::vector<std::uint32_t>> parseVersion(std::string_view text) {
  std::vector<std::uint32_t> parts;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, end - at);
    if (part.empty() || part.size() > 9 || parts.size() == 4) return std::nullopt;
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    parts.push_back(value);
    if (end == text.size()) return parts;
    at = end + 1;
  }
}

// The shorter list is padded with zeros: {1, 2} vs {1, 2, 0} gives 0, and {1, 2} vs {1, 10} gives
// -1, comparing numbers, not text.
int compareVersions(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::uint32_t x = i < a.size() ? a[i] : 0;
    const std::uint32_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Size and times are written in decimal and the digest through hexDigest, so a verifier rebuilding
// from parsed values gets the signer's bytes; changing order or format here breaks every existing
// signature.
std::string canonicalText(const releaseManifest& manifest) {
  std::string out(canonicalHeader);
  appendField(out, "version", manifest.version);
  appendField(out, "platform", manifest.platform);
  appendField(out, "package", manifest.package);
  appendField(out, "size", std::to_string(manifest.size));
  appendField(out, "sha256", hexDigest(manifest.sha256));
  appendField(out, "notes", manifest.notes);
  appendField(out, "issued", std::to_string(manifest.issued));
  appendField(out, "expires", std::to_string(manifest.expires));
  return out;
}

// Order matters: size cap, parse, field types, digest, signature, and only then the content rules.
Result<releaseManifest> verifyManifest(std::string_view body, const ed25519Key& key, std::chrono::sys_seconds now,
                                       std::string_view platform) {
  const auto invalid = [] { return fail("更新信息格式无效"); };
  if (body.size() > manifestCap) return invalid();
  // With exceptions off, a parse error yields a discarded value, which is not an object and so
  // falls to invalid().
  const auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (!doc.is_object()) return invalid();

  const std::string* version = stringField(doc, "version");
  const std::string* platformName = stringField(doc, "platform");
  const std::string* package = stringField(doc, "package");
  const std::string* sha = stringField(doc, "sha256");
  const std::string* notes = stringField(doc, "notes");
  const std::string* signature = stringField(doc, "signature");
  // Only unsigned JSON integers count; a negative, fractional or quoted number gives nullopt.
  const auto count = [&doc](const char* name) -> std::optional<std::uint64_t> {
    const auto it = doc.find(name);
    if (it == doc.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
  };
  const auto size = count("size");
  const auto issued = count("issued");
  const auto expires = count("expires");
  if (!version || !platformName || !package || !sha || !notes || !signature || !size || !issued || !expires)
    return invalid();
  const auto digest = parseHexDigest(*sha);
  if (!digest) return invalid();

  // The signature covers these parsed values, not the body's raw bytes, so JSON whitespace, key
  // order and extra keys do not affect verification.
  releaseManifest manifest{*version, *platformName, *package, *size, *digest, *notes, *issued, *expires};
  const auto signatureBytes = decodeBase64(*signature);
  if (!signatureBytes || !verifySignature(key, canonicalText(manifest), *signatureBytes))
    return fail("更新信息的签名无效");

  // From here on the contents come from the key's holder; still refuse what this build cannot use.
  if (manifest.platform != platform) return fail("更新信息不适用于此平台");
  if (!parseVersion(manifest.version)) return fail("更新信息中的版本号无效");
  if (!manifest.package.starts_with("https://") || manifest.package.size() == 8)
    return fail("更新包地址不是 HTTPS 地址");
  if (manifest.size == 0) return fail("更新包大小无效");
  if (manifest.expires <= manifest.issued) return fail("更新信息的有效期无效");
  // The subtraction cannot wrap: the line above guarantees expires > issued.
  if (manifest.expires - manifest.issued > validityLimit) return fail("更新信息的有效期过长");
  const auto seconds = now.time_since_epoch().count();
  // A clock before 1970 fails, and now equal to expires already counts as expired.
  if (seconds < 0 || static_cast<std::uint64_t>(seconds) >= manifest.expires) return fail("更新信息已过期");
  // With now = T, issued = T + 86400 passes and T + 86401 fails.
  if (manifest.issued > static_cast<std::uint64_t>(seconds) + issuedAheadLimit)
    return fail("更新信息的签发时间晚于当前时间");
  return manifest;
}

// The seed is taken as the raw private key; OpenSSL derives the public half, which must come back
// as 32 bytes.
Result<ed25519Key> publicKeyOf(const ed25519Seed& seed) {
  pkeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  ed25519Key key;
  std::size_t length = key.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), key.data(), &length) != 1 || length != key.size())
    return fail("Ed25519 key could not be made");
  return key;
}

// Only the expiry order is checked here; a body signed with another platform, a non-HTTPS address
// or a zero size will still be refused by verifyManifest.
Result<std::string> signManifest(const releaseManifest& manifest, const ed25519Seed& seed) {
  if (manifest.expires <= manifest.issued) return fail("a manifest expires after it is issued");
  pkeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  mdCtxPtr ctx(EVP_MD_CTX_new());
  const std::string text = canonicalText(manifest);
  std::array<std::uint8_t, signatureSize> signature{};
  std::size_t length = signature.size();
  if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size()) != 1)
    return fail("manifest could not be signed");
  // ordered_json keeps keys in the order written for a readable feed; the verifier does not depend
  // on it.
  nlohmann::ordered_json doc = {{"version", manifest.version},
                                {"platform", manifest.platform},
                                {"package", manifest.package},
                                {"size", manifest.size},
                                {"sha256", hexDigest(manifest.sha256)},
                                {"notes", manifest.notes},
                                {"issued", manifest.issued},
                                {"expires", manifest.expires},
                                {"signature", encodeBase64(signature.data(), length)}};
  try {
    // dump's default error handling throws on invalid UTF-8 instead of replacing bytes.
    return doc.dump(2);  // strict: a replaced byte would no longer match the signed text
  } catch (const nlohmann::json::exception&) {
    return fail("manifest texts must be UTF-8");
  }
}

}  // namespace selvane::update
