#include "platform/update/update_tar.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "selvane_base/file_descriptor.h"

namespace selvane::update {
namespace {

using base::fileDescriptor;

// Reads exactly size bytes; answers how many arrived before the end (or -1 on error).
ssize_t readFull(const byteSource& read, char* data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = read(data + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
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

// A member name we may create, split into its parts: relative once leading "./" are dropped, no
// empty, "." or ".." parts (a trailing "/" is allowed). The archive's own top folder ("." or "./")
// answers no parts.
std::optional<std::vector<std::string>> safeParts(std::string_view name) {
  while (name.starts_with("./")) name.remove_prefix(2);
  if (name == ".") name = {};
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (name.empty()) return std::vector<std::string>{};
  if (name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
    at = end + 1;
  }
  return parts;
}

// Long names and PAX records are small; anything larger is not an ordinary release.
constexpr std::uint64_t extensionCap = 64 * 1024;
constexpr std::size_t longNameCap = 4096;

// What a PAX record set says about the next member; unknown keys (times, owners) are ignored.
struct paxFields {
  std::optional<std::string> path;
  std::optional<std::uint64_t> size;
};

std::optional<paxFields> parsePax(std::string_view records) {
  paxFields out;
  while (!records.empty()) {
    const std::size_t space = records.find(' ');
    if (space == std::string_view::npos || space == 0 || space > 20) return std::nullopt;
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(records.data(), records.data() + space, length);
    if (ec != std::errc() || end != records.data() + space || length <= space + 1 || length > records.size())
      return std::nullopt;
    const std::string_view record = records.substr(space + 1, length - space - 1);
    records.remove_prefix(length);
    if (record.empty() || record.back() != '\n') return std::nullopt;
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const std::string_view key = record.substr(0, equals);
    const std::string_view value = record.substr(equals + 1, record.size() - equals - 2);
    if (key == "path") {
      if (value.empty() || value.size() > longNameCap || value.find('\0') != std::string_view::npos)
        return std::nullopt;
      out.path = std::string(value);
    } else if (key == "size") {
      std::uint64_t size = 0;
      const auto [sizeEnd, sizeEc] = std::from_chars(value.data(), value.data() + value.size(), size);
      if (value.empty() || sizeEc != std::errc() || sizeEnd != value.data() + value.size()) return std::nullopt;
      out.size = size;
    }
  }
  return out;
}

// Opens (making what is missing, mode 0755) the folders parts[0, count) below top, following no
// link; answers the deepest one, or an empty owner.
fileDescriptor openFolders(int top, const std::vector<std::string>& parts, std::size_t count) {
  fileDescriptor fd = base::duplicateDescriptor(top);
  for (std::size_t i = 0; fd && i < count; ++i) {
    const bool made = ::mkdirat(fd.get(), parts[i].c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return {};
    fd = base::openDirectoryAt(fd.get(), parts[i], base::symlinks::refuse);
    // Set after creation: mkdirat's mode passes through the umask.
    if (fd && made && ::fchmod(fd.get(), 0755) != 0) return {};
  }
  return fd;
}

}  // namespace

Result<void> extractTar(const byteSource& read, int intoFd) {
  const auto bad = [] { return fail("更新包格式无效"); };
  std::array<char, 512> header{};
  std::vector<char> buffer(1 << 16);
  // Set by a GNU long-name or a PAX record, for the member that follows it.
  std::optional<std::string> nextName;
  std::optional<std::uint64_t> nextSize;
  bool pending = false;
  while (true) {
    const ssize_t got = readFull(read, header.data(), header.size());
    if (got != static_cast<ssize_t>(header.size())) return bad();  // no end marker: cut short
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) {
      // The end marker is two empty blocks; the second is part of the hashed package too.
      if (pending || readFull(read, header.data(), header.size()) != static_cast<ssize_t>(header.size()) ||
          !std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; }))
        return bad();
      return {};
    }

    const auto checksum = octal(header.data() + 148, 8);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < header.size(); ++i)
      sum += (i >= 148 && i < 156) ? 0x20u : static_cast<unsigned char>(header[i]);
    if (!checksum || *checksum != sum || std::memcmp(header.data() + 257, "ustar", 5) != 0) return bad();
    const auto headerSize = octal(header.data() + 124, 12);
    const auto mode = octal(header.data() + 100, 8);
    const char type = header[156];
    if (!headerSize || !mode) return bad();

    if (type == 'L' || type == 'x' || type == 'g') {
      // One extension per member, small, read whole (with its padding) before the member.
      if (*headerSize == 0 || *headerSize > extensionCap || (type != 'g' && pending)) return bad();
      const std::size_t length = static_cast<std::size_t>(*headerSize);
      const std::size_t padded = (length + 511) / 512 * 512;
      std::string data(padded, '\0');
      if (readFull(read, data.data(), padded) != static_cast<ssize_t>(padded)) return bad();
      data.resize(length);
      if (type == 'L') {
        data.resize(::strnlen(data.c_str(), data.size()));
        if (data.empty() || data.size() > longNameCap) return bad();
        nextName = std::move(data);
      } else {
        const auto fields = parsePax(data);
        if (!fields) return bad();
        // A global record that renames or resizes every member is not an ordinary release.
        if (type == 'g') {
          if (fields->path || fields->size) return bad();
          continue;
        }
        if (fields->path) nextName = fields->path;
        nextSize = fields->size;
      }
      pending = true;
      continue;
    }

    std::string name = fieldText(header.data(), 100);
    // The POSIX prefix field; GNU archives keep other fields there.
    const std::string prefix =
        std::memcmp(header.data() + 257, "ustar\0", 6) == 0 ? fieldText(header.data() + 345, 155) : std::string();
    if (!prefix.empty()) name = prefix + "/" + name;
    if (nextName) name = *nextName;
    const std::uint64_t memberSize = nextSize ? *nextSize : *headerSize;
    nextName.reset();
    nextSize.reset();
    pending = false;
    const auto parts = safeParts(name);
    if (!parts) return bad();

    if (type == '5') {
      if (memberSize != 0) return bad();
      if (parts->empty()) continue;  // the archive's top folder: the staging folder itself
      if (!openFolders(intoFd, *parts, parts->size())) return bad();
      continue;
    }
    if (type != '0' && type != '\0') return bad();  // links, devices and other extensions are refused
    if (parts->empty()) return bad();
    const fileDescriptor parent = openFolders(intoFd, *parts, parts->size() - 1);
    if (!parent) return bad();
    const mode_t fileMode = (*mode & 0111) != 0 ? 0755 : 0644;
    const fileDescriptor out = base::createNewAt(parent.get(), parts->back());
    if (!out || ::fchmod(out.get(), fileMode) != 0) return bad();  // also a name given twice
    std::uint64_t left = memberSize;
    bool ok = true;
    while (ok && left > 0) {
      const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      ok = readFull(read, buffer.data(), chunk) == static_cast<ssize_t>(chunk) &&
           base::writeAll(out.get(), buffer.data(), chunk);
      left -= chunk;
    }
    if (!ok) return bad();
    const std::size_t padding = static_cast<std::size_t>((512 - memberSize % 512) % 512);
    if (padding > 0 && readFull(read, buffer.data(), padding) != static_cast<ssize_t>(padding)) return bad();
  }
}

}  // namespace selvane::update
