// The dry run of a batch: output paths and their safety rules, rules applied in memory, pixel data
// proven unchanged, and the approval that binds one request to the plans an execution may write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apply.h"
#include "dicomcore/dicomcore.h"
#include "engine.h"
#include "scan.h"

namespace dicomcore {

// One file that an approved execution will write, changed or not. The source hash binds the
// pixel data too, so the execution proves its output's pixels against the source's own bytes
// rather than a second digest of them.
struct plan {
  scanned source;
  std::string output;      // absolute, canonical
  std::string sourceHash;  // of the bytes the preview read
  bool pixels = false;     // the source carries pixel data
  std::vector<Tree> changes;
};

// Memory a batch keeps from one file to the next, so that each buffer is mapped once per batch
// instead of once per file. A buffer is reused only when no document points into it any more.
struct batchBuffers {
  std::shared_ptr<std::string> source;   // the source as read
  std::shared_ptr<std::string> written;  // the output as read back
  std::string again;                     // the source read again right before the commit
};

struct approval {
  digest fingerprint{};
  std::vector<plan> plans;  // scan order
  uidMemo uids;             // generated at preview time, reused by the execution
  checkedRules rules;       // the request's enabled rules as the preview checked them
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
