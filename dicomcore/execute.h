// Execution of an approved preview: every source and output re-checked before any write, then each
// file written through a verified commit, and a verification report of the whole run.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "apply.h"
#include "dicomcore/dicomcore.h"
#include "preview.h"

namespace dicomcore {

// Writes one planned file: re-read, re-apply, the previewed records required, a temporary file
// flushed, read back and verified, the source checked again, then a link that never replaces.
// Answers whether the file carries pixel data. `changedFolders` collects the folders whose entries
// changed, to be synced once at the end of the run; `buffers` carry memory from file to file.
// The execution passes the rules its preview checked; the form with plain rules checks them first.
Result<bool> writeOne(const plan& p, const checkedRules& rules, uidMemo& memo, const std::string& root,
                      std::set<std::string>& changedFolders, batchBuffers& buffers);
Result<bool> writeOne(const plan& p, const std::vector<Rule>& rules, uidMemo& memo, const std::string& root,
                      std::set<std::string>& changedFolders, batchBuffers& buffers);

// The report's text: sorted keys, no indentation, <, > and & escaped, bytes that are not UTF-8
// replaced, one newline at the end.
std::string reportText(const Tree& tree);

}  // namespace dicomcore
