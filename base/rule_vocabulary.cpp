/*
 * Maps the batch JSON's words to enums through three fixed tables and one shared linear lookup,
 * one table for each parse function. Matching compares exact bytes, with no case folding or
 * trimming. An empty word matches only in a table that lists it.
 */
#include "selvane_base/rule_vocabulary.h"

#include <utility>

namespace selvane::base {

namespace {

// N is deduced from the array reference, so the loop visits each entry. The first match wins, and
// a word found nowhere answers nullopt.
template <class E, std::size_t N>
std::optional<E> lookUp(const std::pair<std::string_view, E> (&table)[N], std::string_view word) {
  for (const auto& [spelling, value] : table) {
    if (spelling == word) return value;
  }
  return std::nullopt;
}

// There is no empty entry here: an action has no default, so "" is refused.
constexpr std::pair<std::string_view, ruleAction> actionWords[] = {
    {"set", ruleAction::set},       {"replace", ruleAction::replace},
    {"prefix", ruleAction::prefix}, {"suffix", ruleAction::suffix},
    {"clear", ruleAction::clear},   {"remove", ruleAction::remove},
    {"copy", ruleAction::copy},     {"generate_uid", ruleAction::generateUID},
};

// Listing the empty word as add gives a rule that names no behaviour the default.
constexpr std::pair<std::string_view, missingBehavior> missingWords[] = {
    {"", missingBehavior::add},
    {"add", missingBehavior::add},
    {"skip", missingBehavior::skip},
    {"error", missingBehavior::error},
};

constexpr std::pair<std::string_view, conflictStrategy> strategyWords[] = {
    {"", conflictStrategy::error},
    {"error", conflictStrategy::error},
    {"skip", conflictStrategy::skip},
    {"auto_rename", conflictStrategy::autoRename},
};

}  // namespace

std::optional<ruleAction> parseRuleAction(std::string_view word) { return lookUp(actionWords, word); }

std::optional<missingBehavior> parseMissingBehavior(std::string_view word) { return lookUp(missingWords, word); }

std::optional<conflictStrategy> parseConflictStrategy(std::string_view word) { return lookUp(strategyWords, word); }

}  // namespace selvane::base
