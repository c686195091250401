// Turns a path as the user or the system gave it (a file URL, "~", quoted or shell-escaped text,
// a Finder file-reference path) into one absolute local path, or refuses it with a message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "workspace/engine_types.h"

namespace selvane {

Result<std::string> normalizeSourcePath(std::string_view text);

// "~" is the home folder, "~/rest" the home folder joined with rest; anything else is unchanged.
Result<std::string> expandSourceHome(std::string_view text);

// Paths starting "/.file/id=" name a file by its identifier; others are returned unchanged.
bool isFileReferencePath(std::string_view path);
Result<std::string> resolveNativeSourcePath(std::string_view path);

// Foundation exists only on macOS: here the one attempt always fails, and every file-reference path
// is refused as if it could not be loaded.
std::optional<Error> loadSourceFoundation();

// A file URL taken apart (our own parser of the "file:" forms only). path is percent-decoded.
struct fileURL {
  bool opaque = false;  // something other than "/" follows "file:"
  bool hasUser = false, hasQuery = false, hasFragment = false;
  std::string host;  // decoded, empty when none
  std::string path;  // decoded
};
// Fails on a bad percent escape, a control character or a host that is not a plain name.
std::optional<fileURL> parseFileURL(std::string_view text);

}  // namespace selvane
