// Edit rules: which tags a rule may touch, the check of one rule, and new UIDs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "dicomcore/dicomcore.h"
#include "dictionary.h"
#include "selvane_base/rule_vocabulary.h"

namespace re2 {
class RE2;
}

namespace dicomcore {

using selvane::base::conflictStrategy;
using selvane::base::missingBehavior;
using selvane::base::parseConflictStrategy;
using selvane::base::parseMissingBehavior;
using selvane::base::parseRuleAction;
using selvane::base::ruleAction;

// Top-level standard text tags of groups 0008-0026 (even), less group lengths, the character set
// and the SOP identity.
bool editable(tagNumber tag, std::string_view vr);

// A rule as a batch applies it, checked once: its words as enums, its target's dictionary entry,
// and its expression compiled. Owns a copy of the rule, so that it may outlive the request.
struct checkedRule {
  Rule rule;
  ruleAction action = ruleAction::set;
  missingBehavior missing = missingBehavior::add;
  tagNumber target = 0;
  tagInfoAnswer info;                       // the target's keyword and dictionary VR
  tagNumber source = 0;                     // "copy" only
  std::shared_ptr<const re2::RE2> pattern;  // "replace" with Regex only
};

// The check of `Validate`, answering the checked form; the rule's Enabled is not looked at.
Result<checkedRule> checkRule(const Rule& rule);

// How many rules were checked and expressions compiled in this process: the tests' proof that a
// batch does each once.
struct ruleCheckCounts {
  std::uint64_t rules = 0;
  std::uint64_t expressions = 0;
};
ruleCheckCounts ruleChecksSoFar();

// Fills the buffer with secure random bytes, or answers the source's error.
using randomSource = std::function<std::optional<Error>(std::span<std::uint8_t>)>;
std::optional<Error> secureRandom(std::span<std::uint8_t> out);

// "2.25." and the decimal value of the 16 bytes read as one big-endian unsigned integer.
std::string uidFromBytes(const std::array<std::uint8_t, 16>& bytes);

// A new UID from 128 random bits; the source's error unchanged when it fails.
Result<std::string> newUID(const randomSource& source = secureRandom);

}  // namespace dicomcore
