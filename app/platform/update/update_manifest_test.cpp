/*
 * Tests the update manifest code: base64 and public-key decoding, version parsing, canonical text,
 * and manifest verification with its signature, field and time rules. Helpers build Ed25519
 * signatures that OpenSSL's own verifier accepts for small-order keys without any private key, and
 * the tests show verifyManifest still refuses them. The fixture class signs a 0.3.8 manifest with
 * a fresh key. Each case either edits the signed JSON or changes the manifest before signing, then
 * expects a refusal, often with a specific message. Time cases are placed relative to nowSeconds()
 * through secondsAgo.
 */
#include "platform/update/update_manifest.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include "platform/update/update_signed_service.h"
#include "update_fixtures.h"

namespace selvane::update {
namespace {

using testing::makeSigningKey;
using testing::nowSeconds;

// The small-order points (both sign bits) and encodings with y at or above the field prime.
const std::vector<std::string> unusableKeys = {
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=",
    "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=",
    "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/AU=", "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/IU=",
    "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o=", "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA/o=",
    "7P///////////////////////////////////////38=", "7P////////////////////////////////////////8=",
    "7f///////////////////////////////////////38=", "7f////////////////////////////////////////8=",
    "7v///////////////////////////////////////38=", "7v////////////////////////////////////////8=",
    "/////////////////////////////////////////38=", "8P////////////////////////////////////////8=",
};

// A reference verifier that works apart from verifyManifest. It imports the raw 32-byte key and
// runs one-shot EdDSA verification over the whole message. Any failure to allocate or initialise
// gives false rather than an error.
bool opensslVerifies(const ed25519Key& key, const std::string& message, const std::array<std::uint8_t, 64>& sig) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The null checks short-circuit, so EVP_DigestVerifyInit never sees a missing context or key.
  const bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                  EVP_DigestVerify(ctx, sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                   message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

// k = SHA-512(R || A || M) mod L, modulo 4.
unsigned challengeModFour(const ed25519Key& r, const ed25519Key& a, const std::string& message) {
  // Builds R || A || M as bytes, with each point taking exactly 32 bytes.
  std::string input(reinterpret_cast<const char*>(r.data()), 32);
  input.append(reinterpret_cast<const char*>(a.data()), 32);
  input += message;
  std::array<unsigned char, 64> hash{};
  unsigned length = 0;
  EVP_Digest(input.data(), input.size(), hash.data(), &length, EVP_sha512(), nullptr);
  // Ed25519 reads the SHA-512 output as a little-endian integer, but BN_bin2bn takes big-endian
  // bytes, hence the reversal.
  std::reverse(hash.begin(), hash.end());  // little endian
  BIGNUM* k = BN_bin2bn(hash.data(), static_cast<int>(hash.size()), nullptr);
  BIGNUM* l = nullptr;
  BN_hex2bn(&l, "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed");
  BN_CTX* bn = BN_CTX_new();
  // The reduction by L must come before the mod 4. L ends in 0xed, so it is not a multiple of 4,
  // and the raw hash mod 4 could differ from k mod 4.
  BN_mod(k, k, l, bn);
  // BN_mod_word gives the residue 0 to 3, which indexes the wanted table in forgeForZeroKey.
  const auto out = static_cast<unsigned>(BN_mod_word(k, 4));
  BN_CTX_free(bn);
  BN_free(l);
  BN_free(k);
  return out;
}

// A signature (R, 0) for the all-zero key A, a point of order 4, made without any private key: it
// verifies when R = -[k]A. Changes the notes until one of the four multiples of A fits.
std::pair<releaseManifest, std::array<std::uint8_t, 64>> forgeForZeroKey(releaseManifest manifest) {
  // The byte patterns for the points named in the comment above. zero serves as both the key A and
  // -[3]A, which equals [1]A for a point of order 4.
  const ed25519Key zero{};
  ed25519Key identity{}, minusA{}, twoA{};
  identity[0] = 1;
  minusA[31] = 0x80;
  twoA.fill(0xff);
  twoA[0] = 0xec;
  twoA[31] = 0x7f;
  // -[k]A for k = 0, 1, 2, 3 (mod 4).
  const std::array<ed25519Key, 4> wanted = {identity, minusA, twoA, zero};
  // Each failed round appends a space to notes, which changes the canonical text and so every
  // challenge. That gives at most 64 rounds of four candidates.
  for (int attempt = 0; attempt < 64; ++attempt, manifest.notes += ' ') {
    for (const auto& r : wanted) {
      // The challenge depends on R itself, so each candidate is tested on its own. For example, if
      // R = minusA hashes to k ≡ 1, then wanted[1] is minusA and it fits.
      if (wanted[challengeModFour(r, zero, canonicalText(manifest))] != r) continue;
      std::array<std::uint8_t, 64> signature{};
      // Bytes 32 to 63, the S half, stay zero. The check [S]B = R + [k]A then reduces to R =
      // -[k]A, which the chosen candidate meets.
      std::copy(r.begin(), r.end(), signature.begin());
      return {manifest, signature};
    }
  }
  // Reached only after all 256 candidate checks fail.
  throw std::runtime_error("no forgery found");
}

// The refused inputs cover missing padding, padding in the middle, non-zero leftover bits, a
// second block after padding, whitespace, and the URL-safe alphabet.
TEST(UpdateBase64, DecodesOnlyCanonicalText) {
  EXPECT_EQ(decodeBase64("AAEC/w=="), (std::vector<std::uint8_t>{0, 1, 2, 0xff}));
  EXPECT_EQ(decodeBase64("AAEC"), (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_EQ(decodeBase64("AAE="), (std::vector<std::uint8_t>{0, 1}));
  for (const char* bad : {"AAE", "AA=E", "AAF=", "AB==", "A===", "AA==AAAA", " AAA", "AA\nA", "AA-_"}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
  const std::vector<std::uint8_t> bytes{0xfb, 0xff, 0x00, 0x10, 0x83};
  EXPECT_EQ(decodeBase64(encodeBase64(bytes.data(), bytes.size())), bytes);
}

TEST(UpdatePublicKey, TakesExactly32BytesIn44Characters) {
  const auto key = makeSigningKey();
  EXPECT_EQ(decodePublicKey(key.base64()).value(), key.key);
  const std::vector<std::uint8_t> longer(33, 7);
  // Refused keys: empty text, one character short, an extra '=', a 31-byte key, and the first 44
  // characters of a 33-byte encoding.
  for (const std::string& bad : {std::string(), key.base64().substr(0, 43), key.base64() + "=",
                                 encodeBase64(key.key.data(), 31), encodeBase64(longer.data(), 33).substr(0, 44)}) {
    EXPECT_FALSE(decodePublicKey(bad)) << bad;
  }
}

TEST(UpdatePublicKey, RefusesSmallOrderAndNonCanonicalEncodings) {
  // Each unusable key must be refused at three levels: text decoding, the byte-level usableKey
  // check, and service creation.
  for (const auto& text : unusableKeys) {
    EXPECT_FALSE(decodePublicKey(text)) << text;
    const auto bytes = decodeBase64(text).value();
    ed25519Key key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    EXPECT_FALSE(usableKey(key)) << text;
    signedUpdateSettings settings;
    // The other settings are ordinary values, so the key is the only thing that changes between
    // cases.
    settings.feed = QStringLiteral("https://updates.test/updates/releases/update-linux-amd64.json");
    settings.publicKey = QString::fromStdString(text);
    settings.currentVersion = QStringLiteral("0.3.7");
    EXPECT_FALSE(signedUpdateService::create(settings)) << text;
  }
  // y = p - 2 is canonical and of large order.
  EXPECT_TRUE(decodePublicKey("6////////////////////////////////////////38="));
}

TEST(UpdatePublicKey, AForgedManifestAgainstASmallOrderKeyIsRefused) {
  const auto now = nowSeconds();
  const releaseManifest wanted = testing::manifestFor("9.9.9", "anything", "https://evil.test/p.tar");
  const auto [forged, signature] = forgeForZeroKey(wanted);
  const ed25519Key zero{};
  // OpenSSL accepts this signature, so the refusal below cannot be blamed on a malformed
  // signature.
  ASSERT_TRUE(opensslVerifies(zero, canonicalText(forged), signature)) << "the forgery is a real one";
  // signManifest with an unrelated key only supplies a well-formed document. Its signature field
  // is then replaced.
  nlohmann::json doc = nlohmann::json::parse(update::signManifest(forged, makeSigningKey().seed).value());
  doc["signature"] = encodeBase64(signature.data(), signature.size());
  EXPECT_EQ(verifyManifest(doc.dump(), zero, now).error().message, "更新信息的签名无效");

  // The neutral point verifies (R = that point, S = 0) for every text.
  ed25519Key identity{};
  identity[0] = 1;
  std::array<std::uint8_t, 64> neutral{};
  neutral[0] = 1;
  // The same holds for the neutral point as the key, with R set to that point and S = 0.
  ASSERT_TRUE(opensslVerifies(identity, canonicalText(wanted), neutral));
  doc = nlohmann::json::parse(update::signManifest(wanted, makeSigningKey().seed).value());
  doc["signature"] = encodeBase64(neutral.data(), neutral.size());
  EXPECT_EQ(verifyManifest(doc.dump(), identity, now).error().message, "更新信息的签名无效");
}

TEST(UpdateVersion, ComparesDottedNumbers) {
  struct Case {
    const char *a, *b;
    int order;
  };
  // Missing trailing parts count as zero ("1.2" equals "1.2.0"), and parts compare as numbers, so
  // "0.3.10" is greater than "0.3.9".
  for (const Case c : {Case{"0.3.7", "0.3.7", 0},
                       {"0.3.8", "0.3.7", 1},
                       {"0.3.10", "0.3.9", 1},
                       {"0.4", "0.3.99", 1},
                       {"1.2", "1.2.0", 0},
                       {"1.2.0.1", "1.2", 1},
                       {"0.3.6", "0.3.7", -1}}) {
    EXPECT_EQ(compareVersions(parseVersion(c.a).value(), parseVersion(c.b).value()), c.order) << c.a << " " << c.b;
  }
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "v1", "1.2.3.4.5", "1.-2", "1.2b", "1234567890"}) {
    EXPECT_FALSE(parseVersion(bad)) << bad;
  }
}

// Each test gets a fresh key and manifest. signedDoc reparses the signed body so that cases can
// edit it as JSON.
class UpdateManifestVerify : public ::testing::Test {
 protected:
  testing::signingKey key = makeSigningKey();
  releaseManifest manifest = testing::manifestFor("0.3.8", "package bytes", "https://example.test/selvane-0.3.8.tar");
  nlohmann::json signedDoc() const { return nlohmann::json::parse(testing::signedBody(manifest, key).toStdString()); }
};

TEST_F(UpdateManifestVerify, AcceptsWhatTheKeySigned) {
  const auto verified = verifyManifest(testing::signedBody(manifest, key).toStdString(), key.key, nowSeconds());
  ASSERT_TRUE(verified) << verified.error().message;
  EXPECT_EQ(verified->version, "0.3.8");
  EXPECT_EQ(verified->notes, manifest.notes);
  EXPECT_EQ(verified->size, manifest.size);
  EXPECT_EQ(verified->sha256, manifest.sha256);
  // Fields the signature does not cover are never read, so they may come and go.
  auto doc = signedDoc();
  // "mirror" is outside the signed fields, so adding it must not break verification.
  doc["mirror"] = "https://other.test/";
  EXPECT_TRUE(verifyManifest(doc.dump(), key.key, nowSeconds()));
}

TEST_F(UpdateManifestVerify, RefusesEveryChangeAfterSigning) {
  const auto original = signedDoc();
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
  };
  // Besides changed values, these cases cover changed types (size or expiry as text, size as a
  // fraction), dropped fields and an upper-case digest. Each must fail although the signature is
  // otherwise intact.
  const std::vector<Case> cases = {
      {"version", [](auto& d) { d["version"] = "9.9.9"; }},
      {"notes", [](auto& d) { d["notes"] = "安装此版本"; }},
      {"package", [](auto& d) { d["package"] = "https://evil.test/p.tar"; }},
      {"size", [](auto& d) { d["size"] = d["size"].template get<std::uint64_t>() + 1; }},
      {"sha256", [](auto& d) { d["sha256"] = std::string(64, 'a'); }},
      {"platform", [](auto& d) { d["platform"] = "linux-arm64"; }},
      {"signature bit",
       [](auto& d) {
         auto sig = d["signature"].template get<std::string>();
         // Flips a character near the start of the base64 signature, inside the R half.
         sig[3] = sig[3] == 'A' ? 'B' : 'A';
         d["signature"] = sig;
       }},
      {"short signature", [](auto& d) { d["signature"] = d["signature"].template get<std::string>().substr(0, 44); }},
      {"upper-case digest",
       [](auto& d) {
         auto hex = d["sha256"].template get<std::string>();
         for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         d["sha256"] = hex;
       }},
      {"size as text", [](auto& d) { d["size"] = std::to_string(d["size"].template get<std::uint64_t>()); }},
      {"size as fraction", [](auto& d) { d["size"] = 13.0; }},
      {"no notes", [](auto& d) { d.erase("notes"); }},
      {"no signature", [](auto& d) { d.erase("signature"); }},
      {"issued later", [](auto& d) { d["issued"] = d["issued"].template get<std::uint64_t>() + 1; }},
      {"expires later", [](auto& d) { d["expires"] = d["expires"].template get<std::uint64_t>() + 3600; }},
      {"no issue time", [](auto& d) { d.erase("issued"); }},
      {"no expiry", [](auto& d) { d.erase("expires"); }},
      {"expiry as text", [](auto& d) { d["expires"] = std::to_string(d["expires"].template get<std::uint64_t>()); }},
  };
  for (const auto& c : cases) {
    auto doc = original;
    c.change(doc);
    EXPECT_FALSE(verifyManifest(doc.dump(), key.key, nowSeconds())) << c.what;
  }
  // A different key must produce the specific invalid-signature message, not just any failure.
  EXPECT_EQ(verifyManifest(original.dump(), makeSigningKey().key, nowSeconds()).error().message, "更新信息的签名无效")
      << "wrong key";
  // Empty text, a non-object, truncated JSON, and a valid body padded with spaces past
  // manifestCap.
  for (const std::string& body : {std::string(), std::string("[]"), std::string("{\"version\":"),
                                  original.dump() + std::string(manifestCap, ' ')}) {
    EXPECT_FALSE(verifyManifest(body, key.key, nowSeconds())) << body.size();
  }
}

// Every case here is properly signed, so each refusal and its checked message comes from the
// content rules alone.
TEST_F(UpdateManifestVerify, RefusesSignedContentThisBuildCannotUse) {
  struct Case {
    const char* what;
    std::function<void(releaseManifest&)> change;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"other platform", [](releaseManifest& m) { m.platform = "darwin-arm64"; }, "更新信息不适用于此平台"},
      {"plain http package", [](releaseManifest& m) { m.package = "http://example.test/p.tar"; },
       "更新包地址不是 HTTPS 地址"},
      {"empty size", [](releaseManifest& m) { m.size = 0; }, "更新包大小无效"},
      {"version with a path", [](releaseManifest& m) { m.version = "../../x"; }, "更新信息中的版本号无效"},
      {"expired",
       [](releaseManifest& m) {
         m.expires = testing::secondsAgo(1);
         m.issued = m.expires - 3600;
       },
       "更新信息已过期"},
      {"expiring now",
       [](releaseManifest& m) {
         // expires equal to now already counts as expired.
         m.expires = testing::secondsAgo(0);
         m.issued = m.expires - 1;
       },
       "更新信息已过期"},
      {"issued ten years ahead",
       [](releaseManifest& m) {
         // Issued times more than a day ahead are refused. Line edge below shows a day minus a
         // minute ahead still passes.
         m.issued = testing::secondsAgo(-10 * 365 * 86400);
         m.expires = m.issued + 3600;
       },
       "更新信息的签发时间晚于当前时间"},
      {"issued a day and a minute ahead",
       [](releaseManifest& m) {
         m.issued = testing::secondsAgo(-86400 - 60);
         m.expires = m.issued + 3600;
       },
       "更新信息的签发时间晚于当前时间"},
      {"valid for 30 days and a second",
       [](releaseManifest& m) {
         m.issued = testing::secondsAgo(60);
         // One second over 30 days is refused, while edge below, at exactly 30 days, passes.
         m.expires = m.issued + 30 * 86400 + 1;
       },
       "更新信息的有效期过长"},
  };
  for (const auto& c : cases) {
    releaseManifest changed = manifest;
    c.change(changed);
    const auto verified = verifyManifest(testing::signedBody(changed, key).toStdString(), key.key, nowSeconds());
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error().message, c.error) << c.what;
  }
  // The limits themselves still pass: a clock a little behind the signer's, a 30-day validity.
  releaseManifest edge = manifest;
  edge.issued = testing::secondsAgo(-86400 + 60);
  edge.expires = edge.issued + 30 * 86400;
  EXPECT_TRUE(verifyManifest(testing::signedBody(edge, key).toStdString(), key.key, nowSeconds()));
}

TEST_F(UpdateManifestVerify, CanonicalTextKeepsFieldsApart) {
  // A notes text that imitates a later field must not give another manifest's text.
  releaseManifest a = manifest, b = manifest;
  // a's package and notes together could read like b's package alone if fields were simply joined.
  // The texts must still differ.
  a.package = "https://x.test/a";
  a.notes = "n";
  b.package = "https://x.test/a\nnotes 1:n";
  b.notes = "";
  EXPECT_NE(canonicalText(a), canonicalText(b));
  releaseManifest c = manifest, d = manifest;
  // Notes that imitate an issued line must not match a manifest whose issue time really is 1.
  c.notes = "n\nissued 1:1";
  d.notes = "n";
  d.issued = 1;
  EXPECT_NE(canonicalText(c), canonicalText(d));
  // A signing side that forgets the times gets no signature.
  releaseManifest untimed = manifest;
  // expires equal to issued counts as no validity period, so signing is refused.
  untimed.expires = untimed.issued;
  EXPECT_FALSE(signManifest(untimed, key.seed));
}

}  // namespace
}  // namespace selvane::update
