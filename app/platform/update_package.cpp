#include "platform/update_package.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace selvane::update {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly size bytes; answers how many arrived before the end of the file (or -1 on error).
ssize_t readFull(int fd, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

void syncFolder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) return {};
  return hexText(raw.data(), raw.size());
}

struct HashCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  HashCtx() {
    if (ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx);
      ctx = nullptr;
    }
  }
  ~HashCtx() { EVP_MD_CTX_free(ctx); }
  HashCtx(const HashCtx&) = delete;
  HashCtx& operator=(const HashCtx&) = delete;
};

std::optional<Digest> finalDigest(EVP_MD_CTX* ctx) {
  Digest out;
  unsigned length = 0;
  if (EVP_DigestFinal_ex(ctx, out.data(), &length) != 1 || length != out.size()) return std::nullopt;
  return out;
}

// Hashes what remains of an open file.
std::expected<Digest, std::string> digestFd(int fd) {
  HashCtx hash;
  if (!hash.ctx) return failure("无法计算 SHA-256");
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("无法读取更新包");
    if (n == 0) break;
    EVP_DigestUpdate(hash.ctx, buffer.data(), static_cast<std::size_t>(n));
  }
  const auto digest = finalDigest(hash.ctx);
  if (!digest) return failure("无法计算 SHA-256");
  return *digest;
}

int openRegular(const std::string& path, struct stat& info) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::uint64_t> octal(const char* field, std::size_t width) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool any = false;
  for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(field[i] - '0');
    any = true;
  }
  for (; i < width; ++i) {
    if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
  }
  if (!any) return std::nullopt;
  return value;
}

std::string fieldText(const char* field, std::size_t width) { return std::string(field, ::strnlen(field, width)); }

// A member name we may create: relative, no empty, "." or ".." parts (a trailing "/" is allowed).
bool safeName(std::string& name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (name.empty() || name.front() == '/') return false;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part(name.data() + at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

std::expected<void, std::string> makeFolders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  struct stat info{};
  if (ec || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return failure("无法解开更新包");
  return {};
}

}  // namespace

PackageWriter::~PackageWriter() { discard(); }

std::expected<void, std::string> PackageWriter::open(const std::string& dir, const std::string& name,
                                                     std::uint64_t expectedSize) {
  discard();
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return failure("更新包的文件名无效");
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct stat info{};
  if (ec || ::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return failure("无法创建更新包的保存目录");
  ::chmod(dir.c_str(), 0700);
  finalPath_ = (fs::path(dir) / name).string();
  partPath_ = finalPath_ + ".part";
  ::unlink(partPath_.c_str());
  fd_ = ::open(partPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return failure("无法创建更新包文件");
  hash_ = EVP_MD_CTX_new();
  if (!hash_ || EVP_DigestInit_ex(hash_, EVP_sha256(), nullptr) != 1) {
    discard();
    return failure("无法计算 SHA-256");
  }
  expectedSize_ = expectedSize;
  written_ = 0;
  return {};
}

bool PackageWriter::write(const char* data, std::size_t size) {
  if (fd_ < 0 || size > expectedSize_ - written_) return false;
  if (!writeAll(fd_, data, size)) return false;
  EVP_DigestUpdate(hash_, data, size);
  written_ += size;
  return true;
}

std::expected<std::string, std::string> PackageWriter::finish(const Digest& expected) {
  if (fd_ < 0) return failure("更新包文件未打开");
  if (written_ != expectedSize_) {
    discard();
    return failure("更新包大小与签名信息不符，已删除");
  }
  const auto digest = finalDigest(hash_);
  if (!digest || *digest != expected) {
    discard();
    return failure("更新包的 SHA-256 与签名信息不符，已删除");
  }
  if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
    fd_ = -1;
    discard();
    return failure("无法保存更新包");
  }
  fd_ = -1;
  if (::rename(partPath_.c_str(), finalPath_.c_str()) != 0) {
    discard();
    return failure("无法保存更新包");
  }
  syncFolder(fs::path(finalPath_).parent_path().string());
  EVP_MD_CTX_free(hash_);
  hash_ = nullptr;
  partPath_.clear();
  return finalPath_;
}

void PackageWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!partPath_.empty()) ::unlink(partPath_.c_str());
  partPath_.clear();
  EVP_MD_CTX_free(hash_);
  hash_ = nullptr;
}

std::expected<Digest, std::string> digestFile(const std::string& path) {
  struct stat info{};
  const int fd = openRegular(path, info);
  if (fd < 0) return failure("无法读取更新包");
  auto digest = digestFd(fd);
  ::close(fd);
  return digest;
}

std::optional<SelfContainedInstall> findSelfContainedInstall(const std::string& executablePath) {
  const fs::path exe(executablePath);
  if (!exe.is_absolute() || exe.filename() != "selvane") return std::nullopt;
  const fs::path bin = exe.parent_path();
  const fs::path folder = bin.parent_path();
  const fs::path versions = folder.parent_path();
  const fs::path root = versions.parent_path();
  if (bin.filename() != "bin" || versions.filename() != "versions" || root.empty()) return std::nullopt;

  std::array<char, 4096> link{};
  const fs::path current = root / "current";
  const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return std::nullopt;
  if (std::string(link.data(), static_cast<std::size_t>(n)) != "versions/" + folder.filename().string())
    return std::nullopt;
  for (const fs::path& own : {root, versions}) {
    struct stat info{};
    if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 022) != 0)
      return std::nullopt;
  }
  if (::access(versions.c_str(), W_OK) != 0 || ::access(root.c_str(), W_OK) != 0) return std::nullopt;
  return SelfContainedInstall{root.string(), folder.filename().string()};
}

std::expected<void, std::string> extractTar(int fd, const std::string& into) {
  const auto bad = [] { return failure("更新包格式无效"); };
  const fs::path base(into);
  std::array<char, 512> header{};
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t got = readFull(fd, header.data(), header.size());
    if (got != static_cast<ssize_t>(header.size())) return bad();  // no end marker: cut short
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) return {};

    const auto checksum = octal(header.data() + 148, 8);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < header.size(); ++i)
      sum += (i >= 148 && i < 156) ? 0x20u : static_cast<unsigned char>(header[i]);
    if (!checksum || *checksum != sum || std::memcmp(header.data() + 257, "ustar", 5) != 0) return bad();

    std::string name = fieldText(header.data(), 100);
    const std::string prefix = fieldText(header.data() + 345, 155);
    if (!prefix.empty()) name = prefix + "/" + name;
    const auto size = octal(header.data() + 124, 12);
    const auto mode = octal(header.data() + 100, 8);
    const char type = header[156];
    if (!size || !mode || !safeName(name)) return bad();

    const fs::path target = base / name;
    if (type == '5') {
      if (*size != 0) return bad();
      if (auto made = makeFolders(target); !made) return made;
      continue;
    }
    if (type != '0' && type != '\0') return bad();  // links, devices and extensions are refused
    if (auto made = makeFolders(target.parent_path()); !made) return made;
    const mode_t fileMode = (*mode & 0111) != 0 ? 0755 : 0644;
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (out < 0) return bad();  // also a name given twice
    std::uint64_t left = *size;
    bool ok = true;
    while (ok && left > 0) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      ok = readFull(fd, buffer.data(), chunk) == static_cast<ssize_t>(chunk) && writeAll(out, buffer.data(), chunk);
      left -= chunk;
    }
    ok = ::fsync(out) == 0 && ok;
    ::close(out);
    if (!ok) return bad();
    const std::size_t padding = static_cast<std::size_t>((512 - *size % 512) % 512);
    if (padding > 0 && readFull(fd, buffer.data(), padding) != static_cast<ssize_t>(padding)) return bad();
  }
}

std::expected<std::string, std::string> installPackage(const SelfContainedInstall& install,
                                                       const std::string& packagePath, const Manifest& manifest) {
  struct stat info{};
  const int fd = openRegular(packagePath, info);
  if (fd < 0) return failure("无法读取更新包");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (static_cast<std::uint64_t>(info.st_size) != manifest.size) return failure("更新包大小与签名信息不符");
  const auto digest = digestFd(fd);
  if (!digest) return std::unexpected(digest.error());
  if (*digest != manifest.sha256) return failure("更新包的 SHA-256 与签名信息不符");
  if (::lseek(fd, 0, SEEK_SET) != 0) return failure("无法读取更新包");

  if (!parseVersion(manifest.version)) return failure("更新信息中的版本号无效");  // it names a folder
  const std::string tag = randomHex(4);
  if (tag.empty()) return failure("无法安装更新");
  const std::string folder = manifest.version + "-" + tag;
  const fs::path root(install.root);
  const fs::path versions = root / "versions";
  const fs::path staging = versions / (".staging-" + folder);
  const fs::path final = versions / folder;
  if (::mkdir(staging.c_str(), 0700) != 0) return failure("无法安装更新");
  const auto cleanup = [&] {
    std::error_code ec;
    fs::remove_all(staging, ec);
  };
  if (auto unpacked = extractTar(fd, staging.string()); !unpacked) {
    cleanup();
    return std::unexpected(unpacked.error());
  }
  struct stat exe{};
  const fs::path program = staging / "bin" / "selvane";
  if (::lstat(program.c_str(), &exe) != 0 || !S_ISREG(exe.st_mode) || (exe.st_mode & 0100) == 0) {
    cleanup();
    return failure("更新包中没有可执行的 bin/selvane");
  }
  if (::chmod(staging.c_str(), 0755) != 0 || ::rename(staging.c_str(), final.c_str()) != 0) {
    cleanup();
    return failure("无法安装更新");
  }
  syncFolder(versions.string());

  // The switch is one rename of a fresh link over `current`: a start sees the old or the new folder.
  const fs::path link = root / (".current-" + tag);
  if (::symlink(("versions/" + folder).c_str(), link.c_str()) != 0 ||
      ::rename(link.c_str(), (root / "current").c_str()) != 0) {
    ::unlink(link.c_str());
    std::error_code ec;
    fs::remove_all(final, ec);
    return failure("无法切换到新版本");
  }
  syncFolder(root.string());
  return folder;
}

}  // namespace selvane::update
