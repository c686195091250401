// Rule application: the one place where values change. Applies an ordered rule list to one document
// in memory and reports every change as a change record.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dicomcore/dicomcore.h"
#include "document.h"
#include "rules.h"

namespace dicomcore {

// Shared by every call of one job so that "generate_uid" gives one new UID per old value.
using uidMemo = std::map<std::string, std::string>;

// The enabled rules of a list, in order, each checked once; the first refusal is the answer.
using checkedRules = std::vector<checkedRule>;
Result<checkedRules> checkRules(const std::vector<Rule>& rules);

// Change records in rule order (empty when nothing changed). After an error the document may be
// partly changed and must be discarded. A batch checks its rules once and applies the checked form
// to each file; the form with plain rules checks them first.
// The display texts of one record's values, as the tag lists show the element before and after the
// change (the file's character set; a byte summary where that cannot decode it); absent where the
// record's value is null. Kept beside the records, never in them: execution compares the records.
struct changeDisplay {
  std::optional<std::string> before, after;
};

// `shown`, when given, gains one entry per record.
Result<std::vector<Tree>> applyRules(document& doc, const checkedRules& rules, uidMemo& memo, const std::string& fileID,
                                     const std::string& fileName, const std::string& path,
                                     std::vector<changeDisplay>* shown = nullptr);
Result<std::vector<Tree>> applyRules(document& doc, const std::vector<Rule>& rules, uidMemo& memo,
                                     const std::string& fileID, const std::string& fileName, const std::string& path);

}  // namespace dicomcore
