// Fixtures for the update tests: signing keys, signed manifests and tar packages made in code.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/update/update_manifest.h"
#include "tar_writer.h"

namespace selvane::testing {

// A test with a temporary folder of its own.
class temporaryFolderTest : public ::testing::Test {
 protected:
  // Removed with its contents when the test ends.
  QTemporaryDir temp;
  std::filesystem::path dir() const { return std::filesystem::path(temp.path().toStdString()); }
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The public key is derived from the seed; base64() is the form the tests hand over as the public
// key.
struct signingKey {
  update::ed25519Seed seed{};
  update::ed25519Key key{};
  std::string base64() const { return update::encodeBase64(key.data(), key.size()); }
};

inline signingKey makeSigningKey() {
  signingKey out;
  RAND_bytes(out.seed.data(), static_cast<int>(out.seed.size()));
  // A fresh random seed each call, so keys made in two calls differ.
  out.key = update::publicKeyOf(out.seed).value();
  return out;
}

inline update::sha256Digest sha256Of(const QByteArray& bytes) {
  update::sha256Digest out{};
  unsigned length = 0;
  // The digest is over the whole array in one call; `length` receives the digest size.
  EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), out.data(), &length, EVP_sha256(), nullptr);
  return out;
}

inline std::chrono::sys_seconds nowSeconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}
// Counted back from the present whole second; a negative count gives a time ahead, e.g.
// secondsAgo(-60) is a minute from now.
inline std::uint64_t secondsAgo(std::int64_t seconds) {
  return static_cast<std::uint64_t>(nowSeconds().time_since_epoch().count() - seconds);
}

// Signed a minute ago (or issuedAgo seconds ago), valid for a week from then.
inline update::releaseManifest manifestFor(const std::string& version, const QByteArray& package, std::string address,
                                           std::int64_t issuedAgo = 60) {
  // With issuedAgo 60, issued is now minus 60 s and the expiry is issued plus 604800 s.
  const std::uint64_t issued = secondsAgo(issuedAgo);
  return update::releaseManifest{version,
                                 std::string(update::thisPlatform),
                                 std::move(address),
                                 static_cast<std::uint64_t>(package.size()),
                                 sha256Of(package),
                                 "修复若干问题\n- 更快的扫描",
                                 issued,
                                 issued + 7 * 24 * 3600};
}

inline QByteArray signedBody(const update::releaseManifest& manifest, const signingKey& key) {
  return QByteArray::fromStdString(update::signManifest(manifest, key.seed).value());
}

inline QByteArray makeTar(const std::vector<tarMember>& members) {
  return QByteArray::fromStdString(tarArchive(members));
}

// The marker goes into each file's contents, so packages with different markers differ in bytes
// and digest. The ELF literal is split so that "E" and "F", both hex digits, do not become part of
// the \x7f escape.
inline QByteArray makePackage(const std::string& marker) {
  return makeTar({{"bin/", "", 0755},
                  {"bin/selvane", "#!/bin/sh\necho " + marker + "\n", 0755},
                  {"lib/selvane/README", marker},
                  {"lib/selvane/libj2kbridge.so",
                   "\x7f"
                   "ELF " +
                       marker}});
}

}  // namespace selvane::testing
