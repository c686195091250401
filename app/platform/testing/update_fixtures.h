// Fixtures for the update tests: signing keys, signed manifests and tar packages made in code.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/update_manifest.h"

namespace selvane::testing {

// A test signing key: a random seed and the public key derived from it, which manifest checks
// compare against in base64.
struct signingKey {
  update::ed25519Seed seed{};
  update::ed25519Key key{};
  std::string base64() const { return update::encodeBase64(key.data(), key.size()); }
};

// The seed comes from OpenSSL's random bytes; value() throws when publicKeyOf gives no key, which
// stops the test.
inline signingKey makeSigningKey() {
  signingKey out;
  RAND_bytes(out.seed.data(), static_cast<int>(out.seed.size()));
  out.key = update::publicKeyOf(out.seed).value();
  return out;
}

// The SHA-256 digest that a manifest declares for its package.
inline update::sha256Digest sha256Of(const QByteArray& bytes) {
  update::sha256Digest out{};
  unsigned length = 0;
  EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), out.data(), &length, EVP_sha256(), nullptr);
  return out;
}

inline std::chrono::sys_seconds nowSeconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}
// Unix seconds for that many seconds before now; a negative count gives a time in the future.
inline std::uint64_t secondsAgo(std::int64_t seconds) {
  return static_cast<std::uint64_t>(nowSeconds().time_since_epoch().count() - seconds);
}

// Signed a minute ago (or issuedAgo seconds ago), valid for a week from then.
inline update::releaseManifest manifestFor(const std::string& version, const QByteArray& package, std::string address,
                                           std::int64_t issuedAgo = 60) {
  // Expiry is counted from the issue time, not from now: issued plus 7 × 24 × 3600 = 604800
  // seconds.
  const std::uint64_t issued = secondsAgo(issuedAgo);
  return update::releaseManifest{version,          std::string(update::thisPlatform),
                                 std::move(address), static_cast<std::uint64_t>(package.size()),
                                 sha256Of(package), "修复若干问题\n- 更快的扫描",
                                 issued,           issued + 7 * 24 * 3600};
}

// The signed text a manifest server would serve; value() throws when signing fails.
inline QByteArray signedBody(const update::releaseManifest& manifest, const signingKey& key) {
  return QByteArray::fromStdString(update::signManifest(manifest, key.seed).value());
}

// A ustar archive of the given members; a name ending in "/" is a folder. type overrides the
// member type (e.g. '2' for a link) to make archives the installer must refuse.
struct tarMember {
  std::string name;
  std::string data;
  unsigned mode = 0644;
  char type = 0;
};

// Each member is a 512-byte header followed by its data, padded with zeros to a multiple of 512;
// two zero blocks of 1024 bytes end the archive.
inline QByteArray makeTar(const std::vector<tarMember>& members) {
  QByteArray out;
  for (const auto& member : members) {
    char header[512] = {};
    const bool folder = !member.name.empty() && member.name.back() == '/';
    // The fields are octal text ended by a NUL; snprintf caps each one at its width, so a name
    // longer than 99 bytes is cut short.
    std::snprintf(header, 100, "%s", member.name.c_str());
    std::snprintf(header + 100, 8, "%07o", member.mode);
    std::snprintf(header + 108, 8, "%07o", 0u);
    std::snprintf(header + 116, 8, "%07o", 0u);
    // A folder's size is written as 0; for example, 10 bytes of data give 00000000012.
    std::snprintf(header + 124, 12, "%011llo", folder ? 0ull : static_cast<unsigned long long>(member.data.size()));
    std::snprintf(header + 136, 12, "%011o", 0u);
    header[156] = member.type ? member.type : (folder ? '5' : '0');
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    // The checksum is summed while its own eight bytes are spaces, then written as six octal
    // digits and a NUL, which leaves the eighth byte a space.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    std::snprintf(header + 148, 8, "%06o", sum);
    out.append(header, 512);
    if (!folder) {
      out.append(member.data.data(), static_cast<qsizetype>(member.data.size()));
      // For example, 700 bytes of data get 324 zero bytes to reach 1024, and 512 bytes get none
      // because of the outer % 512.
      out.append(QByteArray(static_cast<qsizetype>((512 - member.data.size() % 512) % 512), '\0'));
    }
  }
  out.append(QByteArray(1024, '\0'));
  return out;
}

// A bin folder, a script that echoes the marker, and a readme holding it, so a test can tell which
// package was installed.
inline QByteArray makePackage(const std::string& marker) {
  return makeTar({{"bin/", "", 0755}, {"bin/selvane", "#!/bin/sh\necho " + marker + "\n", 0755},
                  {"lib/selvane/README", marker}});
}

}  // namespace selvane::testing
