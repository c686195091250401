// Lexical path helpers shared by the engine and the workspace: cleaning, joining, making absolute,
// the last element, the parent and the part below a base. Paths are bytes; nothing here touches
// the file system except the working folder lookup of absolutePath.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace selvane::base {

// Empty paths and paths holding a NUL byte are never handed to the system.
bool usablePath(std::string_view path);

// Shortest equivalent path: repeated separators collapsed, "." elements dropped, ".." elements
// removed with the element before them ("/.." is "/"), no trailing separator; "" becomes ".".
std::string cleanPath(std::string_view path);
// a and b joined by one separator and cleaned; an empty side is left out.
std::string joinPath(std::string_view a, std::string_view b);
// A relative path joined to the current working folder; either way cleaned. Empty paths and paths
// holding a NUL byte are refused; a failing working-folder lookup answers the system's text.
std::expected<std::string, std::string> absolutePath(std::string_view path);
// The last element, trailing separators ignored: "/" for the root, "." for "".
std::string baseName(std::string_view path);
// Everything before the last element of a clean path: "/" for "/" and for "/name", "." for a
// relative path of one element.
std::string parentFolder(std::string_view path);
// The part of a clean path below the clean folder base: "." for base itself, the path unchanged
// when it is not inside base.
std::string relativeTo(std::string_view base, std::string_view path);

}  // namespace selvane::base
