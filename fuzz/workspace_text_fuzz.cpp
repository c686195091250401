// Texts that reach the workspace from outside: dropped paths and URLs, and the preferences file.
// Every input must end in an answer or a message, never a crash; the lexical path helpers beneath
// them must agree with each other on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "selvane_base/paths.h"
#include "workspace/output_preferences.h"
#include "workspace/source_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto prefs = selvane::decodeOutputPreferences(text)) {
    if (!prefs->empty() && prefs->front() != '/') std::abort();
  } else if (prefs.error().message.empty()) {
    std::abort();
  }
  if (size <= 4096) {
    auto path = selvane::normalizeSourcePath(text);
    if (path ? path->empty() || path->front() != '/' : path.error().message.empty()) std::abort();
    if (path && selvane::base::cleanPath(*path) != *path) std::abort();

    const std::string clean = selvane::base::cleanPath(text);
    if (clean.empty() || selvane::base::cleanPath(clean) != clean) std::abort();
    if (clean != "/" && clean != "." && clean != "..") {
      const std::string parent = selvane::base::parentFolder(clean), name = selvane::base::baseName(clean);
      if (name != ".." && selvane::base::joinPath(parent, name) != clean) std::abort();
      if (clean.front() == '/' && selvane::base::relativeTo(parent, clean) != name) std::abort();
    }
  }
  return 0;
}
