// The shared lexical path helpers under the workspace's names; absolutePath answers the
// workspace's Result.
#pragma once

#include <string>
#include <string_view>

#include "selvane_base/paths.h"
#include "workspace/engine_types.h"

namespace selvane {

using base::baseName;
using base::cleanPath;
using base::joinPath;
using base::parentFolder;
using base::usablePath;

inline Result<std::string> absolutePath(std::string_view path) {
  auto absolute = base::absolutePath(path);
  if (!absolute) return std::unexpected(Error{std::move(absolute.error())});
  return std::move(*absolute);
}

}  // namespace selvane
