// The dry run of a batch: output paths and their safety rules, rules applied in memory, pixel data
// proven unchanged, and the approval that binds one request to the plans an execution may write.
#pragma once

#include <string>
#include <vector>

#include "apply.h"
#include "dicomcore/dicomcore.h"
#include "engine.h"
#include "scan.h"

namespace dicomcore {

// One file that an approved execution will write, changed or not.
struct plan {
  scanned source;
  std::string output;      // absolute, canonical
  std::string sourceHash;  // of the bytes the preview read
  std::string pixelHash;   // empty without pixel data
  std::vector<Tree> changes;
};

struct approval {
  digest fingerprint{};
  std::vector<plan> plans;  // scan order
  uidMemo uids;             // generated at preview time, reused by the execution
};

// True when the path is the base folder or lies below it; purely lexical, both absolute.
bool within(const std::string& path, const std::string& base);

// The longest existing prefix resolved through its links, the missing rest appended unchanged.
// Nothing is created.
Result<std::string> canonicalOutput(const std::string& path);

// The canonical output folder, refused when it is, or lies inside, the folder of a source.
Result<std::string> outputRoot(const session& s, const std::string& requested);

// Planned output names keep the last component's extension after the "_n" suffix.
std::string renamedCandidate(const std::string& name, int counter);

// Change records compared as trees: key order and value bytes, never their JSON text.
bool sameRecords(const std::vector<Tree>& a, const std::vector<Tree>& b);

}  // namespace dicomcore
