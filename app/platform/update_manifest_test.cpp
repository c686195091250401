/*
 * Checks the update manifest helpers with GoogleTest: strict Base64, the public key's length,
 * dotted version ordering and parsing, and manifest verification. The fixture signs a 0.3.8
 * manifest with a fresh key and re-parses the signed body as JSON. Each tampering case edits one
 * field of that valid document and expects rejection, while an added unsigned field must still
 * pass.
 */
#include "platform/update_manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "update_fixtures.h"

namespace selvane::update {
namespace {

using testing::makeSigningKey;

TEST(UpdateBase64, DecodesOnlyCanonicalText) {
  EXPECT_EQ(decodeBase64("AAEC/w=="), (std::vector<std::uint8_t>{0, 1, 2, 0xff}));
  EXPECT_EQ(decodeBase64("AAEC"), (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_EQ(decodeBase64("AAE="), (std::vector<std::uint8_t>{0, 1}));
  // Each breaks one rule: missing padding, padding inside the text, stray low bits ("AAF=",
  // "AB=="), too much padding, data after padding, blanks, and the URL-safe alphabet.
  for (const char* bad : {"AAE", "AA=E", "AAF=", "AB==", "A===", "AA==AAAA", " AAA", "AA\nA", "AA-_"}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
  const std::vector<std::uint8_t> bytes{0xfb, 0xff, 0x00, 0x10, 0x83};
  // The first three bytes encode as "+/8A", covering both top characters of the alphabet, and the
  // last two need one padding character.
  EXPECT_EQ(decodeBase64(encodeBase64(bytes.data(), bytes.size())), bytes);
}

TEST(UpdatePublicKey, TakesExactly32BytesIn44Characters) {
  const auto key = makeSigningKey();
  EXPECT_EQ(decodePublicKey(key.base64()).value(), key.key);
  const std::vector<std::uint8_t> longer(33, 7);
  // 33 bytes encode to exactly 44 characters with no padding, and 31 bytes also give 44, so the
  // decoded byte count must be checked, not only the text length.
  for (const std::string& bad : {std::string(), key.base64().substr(0, 43), key.base64() + "=",
                                encodeBase64(key.key.data(), 31), encodeBase64(longer.data(), 33).substr(0, 44)}) {
    EXPECT_FALSE(decodePublicKey(bad)) << bad;
  }
}

TEST(UpdateVersion, ComparesDottedNumbers) {
  struct Case {
    const char *a, *b;
    int order;
  };
  for (const Case c : {Case{"0.3.7", "0.3.7", 0}, {"0.3.8", "0.3.7", 1}, {"0.3.10", "0.3.9", 1}, {"0.4", "0.3.99", 1},
                       {"1.2", "1.2.0", 0}, {"1.2.0.1", "1.2", 1}, {"0.3.6", "0.3.7", -1}}) {
    EXPECT_EQ(compareVersions(parseVersion(c.a).value(), parseVersion(c.b).value()), c.order) << c.a << " " << c.b;
  }
  // "1234567890" has ten digits, one over the part limit; "1.2.3.4.5" has five parts.
  for (const char* bad : {"", ".", "1.", ".1", "1..2", "v1", "1.2.3.4.5", "1.-2", "1.2b", "1234567890"}) {
    EXPECT_FALSE(parseVersion(bad)) << bad;
  }
}

class UpdateManifestVerify : public ::testing::Test {
 protected:
  testing::SigningKey key = makeSigningKey();
  Manifest manifest = testing::manifestFor("0.3.8", "package bytes", "https://example.test/selvane-0.3.8.tar");
  nlohmann::json signedDoc() const { return nlohmann::json::parse(testing::signedBody(manifest, key).toStdString()); }
};

TEST_F(UpdateManifestVerify, AcceptsWhatTheKeySigned) {
  const auto verified = verifyManifest(testing::signedBody(manifest, key).toStdString(), key.key);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->version, "0.3.8");
  EXPECT_EQ(verified->notes, manifest.notes);
  EXPECT_EQ(verified->size, manifest.size);
  EXPECT_EQ(verified->sha256, manifest.sha256);
  // Fields the signature does not cover are never read, so they may come and go.
  auto doc = signedDoc();
  doc["mirror"] = "https://other.test/";
  EXPECT_TRUE(verifyManifest(doc.dump(), key.key));
}

TEST_F(UpdateManifestVerify, RefusesEveryChangeAfterSigning) {
  const auto original = signedDoc();
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
  };
  const std::vector<Case> cases = {
      {"version", [](auto& d) { d["version"] = "9.9.9"; }},
      {"notes", [](auto& d) { d["notes"] = "安装此版本"; }},
      {"package", [](auto& d) { d["package"] = "https://evil.test/p.tar"; }},
      {"size", [](auto& d) { d["size"] = d["size"].template get<std::uint64_t>() + 1; }},
      {"sha256", [](auto& d) { d["sha256"] = std::string(64, 'a'); }},
      {"platform", [](auto& d) { d["platform"] = "linux-arm64"; }},
      {"signature bit", [](auto& d) {
         auto sig = d["signature"].template get<std::string>();
         // Both characters are valid Base64 at this position, so only the signature bytes change.
         sig[3] = sig[3] == 'A' ? 'B' : 'A';
         d["signature"] = sig;
       }},
      {"short signature", [](auto& d) { d["signature"] = d["signature"].template get<std::string>().substr(0, 44); }},
      {"upper-case digest", [](auto& d) {
         auto hex = d["sha256"].template get<std::string>();
         for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         d["sha256"] = hex;
       }},
      {"size as text", [](auto& d) { d["size"] = std::to_string(d["size"].template get<std::uint64_t>()); }},
      {"size as fraction", [](auto& d) { d["size"] = 13.0; }},
      {"no notes", [](auto& d) { d.erase("notes"); }},
      {"no signature", [](auto& d) { d.erase("signature"); }},
  };
  for (const auto& c : cases) {
    auto doc = original;
    c.change(doc);
    EXPECT_FALSE(verifyManifest(doc.dump(), key.key)) << c.what;
  }
  // A different key must give the invalid-signature message itself, not a parse error.
  EXPECT_EQ(verifyManifest(original.dump(), makeSigningKey().key).error(), "更新信息的签名无效") << "wrong key";
  for (const std::string& body : {std::string(), std::string("[]"), std::string("{\"version\":"),
                                 original.dump() + std::string(kManifestCap, ' ')}) {
    EXPECT_FALSE(verifyManifest(body, key.key)) << body.size();
  }
}

TEST_F(UpdateManifestVerify, RefusesSignedContentThisBuildCannotUse) {
  struct Case {
    const char* what;
    std::function<void(Manifest&)> change;
    const char* error;
  };
  // These manifests are validly signed, so each must fail a content check made after the signature
  // passes, with the exact message compared.
  const std::vector<Case> cases = {
      {"other platform", [](Manifest& m) { m.platform = "darwin-arm64"; }, "更新信息不适用于此平台"},
      {"plain http package", [](Manifest& m) { m.package = "http://example.test/p.tar"; }, "更新包地址不是 HTTPS 地址"},
      {"empty size", [](Manifest& m) { m.size = 0; }, "更新包大小无效"},
      {"version with a path", [](Manifest& m) { m.version = "../../x"; }, "更新信息中的版本号无效"},
  };
  for (const auto& c : cases) {
    Manifest changed = manifest;
    c.change(changed);
    const auto verified = verifyManifest(testing::signedBody(changed, key).toStdString(), key.key);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error(), c.error) << c.what;
  }
}

TEST_F(UpdateManifestVerify, CanonicalTextKeepsFieldsApart) {
  // A notes text that imitates a later field must not give another manifest's text.
  Manifest a = manifest, b = manifest;
  a.package = "https://x.test/a";
  a.notes = "n";
  // b's package ends with text that imitates a one-byte notes line, so a plain concatenation of
  // the fields would match a's; the length prefixes keep the two texts apart.
  b.package = "https://x.test/a\nnotes 1:n";
  b.notes = "";
  EXPECT_NE(canonicalText(a), canonicalText(b));
}

}  // namespace
}  // namespace selvane::update
