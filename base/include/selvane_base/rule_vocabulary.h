// The words of a batch job as its JSON spells them, read once into enums: a rule's action, what it
// does where its tag is missing, and the output conflict strategy. The JSON and the engine's interface keep the words
// themselves.
#pragma once

#include <optional>
#include <string_view>

namespace selvane::base {

enum class ruleAction { set, replace, prefix, suffix, clear, remove, copy, generateUID };
// "set", "replace", "prefix", "suffix", "clear", "remove", "copy" or "generate_uid"; nothing else.
std::optional<ruleAction> parseRuleAction(std::string_view word);

enum class missingBehavior { add, skip, error };
// "add" (also the empty word, the default), "skip" or "error"; nothing else.
std::optional<missingBehavior> parseMissingBehavior(std::string_view word);

enum class conflictStrategy { error, skip, autoRename };
// "error" (also the empty word, the default), "skip" or "auto_rename"; nothing else.
std::optional<conflictStrategy> parseConflictStrategy(std::string_view word);

}  // namespace selvane::base
