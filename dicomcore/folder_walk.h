// Folders reached and made without following links: paths made clean and absolute by their text
// alone, then walked from "/" one component at a time, so that a folder swapped for a link on the
// way is refused instead of followed; and the fsync that puts a folder's new names on the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files.h"

namespace dicomcore {

// The absolute form (relative paths are taken from the working folder) without ".", "..",
// repeated or trailing slashes; purely lexical. Refuses unusable paths.
sysResult<std::string> cleanAbsolute(std::string_view path);

// Opens a folder by walking its clean absolute path from "/" one component at a time without
// following any link, so that a folder swapped for a link is refused instead of followed.
sysResult<fileDescriptor> openFolder(const std::string& path);
// The same walk, making each missing folder with permission 0700 one by one. `made` receives the
// folders created, outermost first.
sysResult<fileDescriptor> makeFolders(const std::string& path, std::vector<std::string>* made = nullptr);
// fsync of a folder reached by the same walk, or of an open folder; `path` also tells the test
// seam which folder it is.
int syncFolder(const std::string& path);
int syncFolder(const fileDescriptor& folder, const std::string& path);

}  // namespace dicomcore
