/*
 * Turns text given as a source location into an absolute local path, or into a refusal carrying
 * one of the messages below. normalizeSourcePath rejects unusable text, checks "file:" text
 * through parseFileURL, refuses any other "://" text, then expands "~" and resolves file-reference
 * paths. A result that exists is made absolute. Otherwise the text is retried without matching
 * outer quotes and then without backslash escapes, and the first existing form wins. When no form
 * exists, the expanded text itself is made absolute. The Foundation attempt runs once per process,
 * with its error kept in file-scope state.
 */
#include "workspace/source_path.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "selvane_base/ascii_case.h"
#include "selvane_base/paths.h"

namespace selvane {
namespace {

constexpr const char* emptyOrInvalid = "文件路径为空或含无效字符";
constexpr const char* notLocal = "请使用本机文件地址";
constexpr const char* noAbsolutePath = "文件地址必须包含绝对路径";
constexpr const char* otherURL = "仅支持本机 DICOM 文件或文件夹";
constexpr const char* noHome = "无法确定用户目录，请拖入文件夹或使用绝对路径";
constexpr const char* noFoundation = "无法解析 macOS 文件引用，请使用选择文件夹重新导入";

// The shared lookup, answering the workspace's Result.
Result<std::string> absolutePath(std::string_view path) {
  auto absolute = base::absolutePath(path);
  if (!absolute) return fail(std::move(absolute.error()));
  return std::move(*absolute);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A '%' needs two characters after it: in "x%2" i + 2 equals the size, so decoding fails.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // %20 gives 2 * 16 + 0 = 32, a space; multi-byte escapes such as UTF-8 come out byte by byte.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

bool hostByteAllowed(unsigned char c) {
  if (c >= 0x80) return true;  // internationalised names
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // '%' is allowed so escapes reach percentDecode, and ':' so a port passes here; space is not, so
  // "ho st" fails.
  return std::string_view("-._~!$&'()*+,;=:[]%").find(static_cast<char>(c)) != std::string_view::npos;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Drops every unescaped backslash and keeps the character after it; none for a trailing one.
std::optional<std::string> shellUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A trailing backslash has nothing to escape, so the whole form is dropped and the caller
    // skips it.
    if (i + 1 == text.size()) return std::nullopt;
    out += text[++i];
  }
  return out;
}

// The candidate, when it expands and exists, made absolute.
std::optional<Result<std::string>> existingForm(std::string_view candidate) {
  auto expanded = expandSourceHome(candidate);
  // A failed home expansion counts as not found, so the caller moves on to the next form instead
  // of refusing.
  if (!expanded || !exists(*expanded)) return std::nullopt;
  return absolutePath(*expanded);
}

std::once_flag sourceFoundationOnce;
std::optional<Error> sourceFoundationError;

}  // namespace

std::optional<fileURL> parseFileURL(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes (below 0x20, or DEL) anywhere refuse the whole text, including a tab inside
    // the path.
    if (u < 0x20 || u == 0x7F) return std::nullopt;
  }
  if (text.size() < 5 || !base::equalsIgnoringAsciiCase(text.substr(0, 5), "file:")) return std::nullopt;
  fileURL url;
  std::string_view rest = text.substr(5);
  // The fragment is cut before the query is looked for; it must still decode, though its text is
  // dropped.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.hasFragment = true;
    if (!percentDecode(rest.substr(hash + 1))) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    url.hasQuery = true;
    rest = rest.substr(0, question);
  }
  // Text like file:relative is opaque; an empty rest, as in "file:", is not, and yields an empty
  // path.
  if (!rest.empty() && rest.front() != '/') {
    url.opaque = true;
    return url;
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const auto atSign = authority.rfind('@'); atSign != std::string_view::npos) {
      url.hasUser = true;
      authority = authority.substr(atSign + 1);
    }
    for (const char c : authority) {
      if (!hostByteAllowed(static_cast<unsigned char>(c))) return std::nullopt;
    }
    auto host = percentDecode(authority);
    if (!host) return std::nullopt;
    url.host = std::move(*host);
  }
  auto path = percentDecode(rest);
  if (!path) return std::nullopt;
  url.path = std::move(*path);
  return url;
}

Result<std::string> expandSourceHome(std::string_view text) {
  if (text != "~" && !text.starts_with("~/")) return std::string(text);
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail(noHome);
  if (text == "~") return std::string(home);
  return base::joinPath(home, text.substr(2));
}

bool isFileReferencePath(std::string_view path) { return path.starts_with("/.file/id="); }

std::optional<Error> loadSourceFoundation() {
  std::call_once(sourceFoundationOnce,
                 [] { sourceFoundationError = Error{"Foundation is not available on this system"}; });
  return sourceFoundationError;
}

Result<std::string> resolveNativeSourcePath(std::string_view path) {
  if (!isFileReferencePath(path)) return std::string(path);
  // The load never succeeds here, so every file reference ends at its refusal.
  static_cast<void>(loadSourceFoundation());
  return fail(noFoundation);
}

Result<std::string> normalizeSourcePath(std::string_view text) {
  if (!base::usablePath(text)) return fail(emptyOrInvalid);

  if (text.size() >= 5 && base::equalsIgnoringAsciiCase(text.substr(0, 5), "file:")) {
    const auto url = parseFileURL(text);
    // A host must be empty or localhost in any ASCII case, so localhost:22 is refused because its
    // host keeps the port; a NUL decoded from %00 also refuses.
    if (!url || url->opaque || url->hasUser || url->hasQuery || url->hasFragment ||
        (!url->host.empty() && !base::equalsIgnoringAsciiCase(url->host, "localhost")) ||
        url->path.find('\0') != std::string::npos) {
      return fail(notLocal);
    }
    if (url->path.empty() || url->path.front() != '/') return fail(noAbsolutePath);
    return resolveNativeSourcePath(base::cleanPath(url->path));
  }

  if (text.find("://") != std::string_view::npos) return fail(otherURL);

  auto expanded = expandSourceHome(text);
  if (!expanded) return std::unexpected(expanded.error());
  auto resolved = resolveNativeSourcePath(*expanded);
  if (!resolved) return std::unexpected(resolved.error());
  if (exists(*resolved)) return absolutePath(*resolved);

  std::string_view candidate = text;
  // Quotes are stripped only when both ends hold the same one and the text has at least two
  // characters, so a lone ' stays as is.
  if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
    candidate = text.substr(1, text.size() - 2);
    if (auto found = existingForm(candidate)) return std::move(*found);
  }
  if (candidate.find('\\') != std::string_view::npos) {
    if (const auto unescaped = shellUnescape(candidate)) {
      if (auto found = existingForm(*unescaped)) return std::move(*found);
    }
  }
  // The fallback keeps any quotes or backslashes of the original text.
  return absolutePath(*resolved);
}

}  // namespace selvane
