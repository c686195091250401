// The scan session: candidate files found under the user's sources, parsed, summarised; and the
// tag table computed from the session's summaries.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dicomcore/dicomcore.h"

namespace dicomcore {

struct scanned {
  std::string id;
  std::string path;
  std::string relative;
  std::shared_ptr<const Tree> summary;
};

struct session {
  std::vector<std::string> sources;
  std::vector<scanned> files;                          // valid files, walk order
  std::vector<std::shared_ptr<const Tree>> summaries;  // every candidate, walk order
};

}  // namespace dicomcore
