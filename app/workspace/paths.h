// The workspace's own lexical path helpers (the engine keeps its own): cleaning, joining, making
// absolute, the last element and the parent. Paths are bytes; only absolutePath looks at the
// system, for the working folder.
#pragma once

#include <string>
#include <string_view>

#include "workspace/engine_types.h"

namespace selvane {

// Shortest equivalent path: repeated separators collapsed, "." elements dropped, ".." elements
// removed with the element before them ("/.." is "/"), no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);
// a and b joined by one separator and cleaned; an empty side is left out.
std::string joinPath(std::string_view a, std::string_view b);
// A relative path joined to the working folder; either way cleaned. Empty paths and paths holding
// a NUL byte are refused; a failing working-folder lookup answers the system's text.
Result<std::string> absolutePath(std::string_view path);
// The last element, trailing separators ignored: "/" for the root, "." for "".
std::string baseName(std::string_view path);
// Everything before the last element of a clean path: "/" for "/" and for "/name", "." for a
// relative path of one element.
std::string parentFolder(std::string_view path);

}  // namespace selvane
