#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "bytes.h"

namespace dicomcore {

namespace {

faultHook& hookSlot() {
  static faultHook hook;
  return hook;
}

std::uint64_t randomNumber() {
  std::uint64_t n = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) == 1) return n;
  // Exclusive creation still guards against a repeat; the clock only has to vary.
  return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

std::string patternName(std::string_view pattern) {
  std::string out;
  for (const char c : pattern) {
    if (c == '*') {
      out += std::to_string(randomNumber());
    } else {
      out += c;
    }
  }
  return out;
}

int writeAll(int fd, std::string_view bytes, const std::string& name) {
  if (const int err = injected(fileStep::write, name)) return err;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int syncFile(int fd, const std::string& name) {
  if (const int err = injected(fileStep::sync, name)) return err;
  return ::fsync(fd) == 0 ? 0 : errno;
}

int closeFile(fileDescriptor& file, const std::string& name) {
  if (const int err = injected(fileStep::close, name)) {
    file.close();
    return err;
  }
  return file.close();
}

sysResult<std::pair<fileDescriptor, std::string>> createExclusive(const fileDescriptor& folder,
                                                                  std::string_view pattern) {
  // A random name is taken only by a stray file or an attacker; a few tries settle either.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string name = patternName(pattern);
    if (const int err = injected(fileStep::create, name)) return std::unexpected(err);
    fileDescriptor file = createNewAt(folder.get(), name);
    if (file) return std::pair{std::move(file), std::move(name)};
    if (errno != EEXIST && errno != EINTR) return std::unexpected(errno);
    if (pattern.find('*') == std::string_view::npos) return std::unexpected(EEXIST);
  }
  return std::unexpected(EEXIST);
}

int readWhole(int fd, std::uint64_t maxSize, std::string& buffer, const std::string& name) {
  if (const int err = injected(fileStep::read, name)) return err;
  struct stat st {};
  if (const int err = lookAtFile(fd, name, st)) return err;
  if (!S_ISREG(st.st_mode) || st.st_size < 0) return EINVAL;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > maxSize) return EFBIG;
  // One byte of room more than the size, so that a file that grew meanwhile is noticed at once.
  const std::size_t room = static_cast<std::size_t>(size) + 1;
  int err = 0;
  std::size_t got = 0;
  try {
    buffer.resize_and_overwrite(room, [&](char* p, std::size_t) {
      while (got < room) {
        const ssize_t n = ::pread(fd, p + got, room - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          err = errno;
          break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        // A short read that ends at the size the file had is its end: no second call for it.
        if (got == size) break;
      }
      return got;
    });
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  if (err != 0) return err;
  // A file that changed size while being read is not the file that was checked.
  return got == size ? 0 : ESTALE;
}

sysResult<std::string> hashWhole(int fd, const std::string& name) {
  if (const int err = injected(fileStep::read, name)) return std::unexpected(err);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::unexpected(ENOMEM);
  constexpr std::size_t chunk = 1 << 16;
  const auto buffer = std::make_unique<char[]>(chunk);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer.get(), chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), buffer.get(), static_cast<std::size_t>(n)) != 1) return std::unexpected(ENOMEM);
    at += n;
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) return std::unexpected(ENOMEM);
  return hexText(out, length);
}

int readFileAt(const fileDescriptor& folder, const std::string& name, std::uint64_t maxSize, std::string& buffer) {
  const fileDescriptor file = openForReadingAt(folder.get(), name, symlinks::refuse);
  if (!file) return errno;
  return readWhole(file.get(), maxSize, buffer, name);
}

sysResult<std::string> readFileAt(const fileDescriptor& folder, const std::string& name, std::uint64_t maxSize) {
  std::string out;
  if (const int err = readFileAt(folder, name, maxSize, out)) return std::unexpected(err);
  return out;
}

int lookAtFile(int fd, const std::string& name, struct stat& st) {
  if (const int err = injected(fileStep::look, name)) return err;
  return ::fstat(fd, &st) == 0 ? 0 : errno;
}

int lookAtName(int folder, const std::string& name, struct stat& st) {
  if (const int err = injected(fileStep::look, name)) return err;
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

faultHook setFaultHook(faultHook hook) { return std::exchange(hookSlot(), std::move(hook)); }

int injected(fileStep step, const std::string& name) {
  const auto& hook = hookSlot();
  return hook ? hook(step, name) : 0;
}

}  // namespace dicomcore
