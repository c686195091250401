// Lexical path helpers shared by the engine and the desktop workspace: cleaning, joining, making
// absolute and the last element. Paths are bytes; nothing here touches the file system except the
// working folder lookup of absolutePath.
#pragma once

#include <string>
#include <string_view>

#include "dicomcore/dicomcore.h"

namespace dicomcore {

// Shortest equivalent path: repeated separators collapsed, "." elements dropped, ".." elements
// removed with the element before them ("/.." is "/"); "" becomes ".".
std::string cleanPath(std::string_view path);
// a and b joined by one separator and cleaned; an empty side is left out.
std::string joinPath(std::string_view a, std::string_view b);
// A relative path joined to the current working folder; either way cleaned.
Result<std::string> absolutePath(std::string_view path);
// The last element, trailing separators ignored: "/" for the root, "." for "".
std::string baseName(std::string_view path);

}  // namespace dicomcore
