// The reader of an update package's tar stream: only regular files and folders, under relative
// names that stay inside the folder they are unpacked into, with modes of its own choosing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "workspace/engine_types.h"

namespace selvane::update {

// Reads the next bytes of a package into data; answers how many arrived (0 at the end) or -1.
using byteSource = std::function<ssize_t(char* data, std::size_t size)>;

// Unpacks a tar stream (regular files and folders only, relative names without ".." once any
// leading "./" is dropped; ustar, GNU and PAX, whose long-name records pass the same checks) into
// the folder open as intoFd: folders 0755, files 0644 or 0755 whatever the umask, every step through
// descriptors that follow no link. Reads up to and including the end marker; flushing the files
// to disk is left to the caller.
Result<void> extractTar(const byteSource& read, int intoFd);

}  // namespace selvane::update
