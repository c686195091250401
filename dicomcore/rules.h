// Edit rules: which tags a rule may touch, the check of one rule, and new UIDs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "dicomcore/dicomcore.h"
#include "dictionary.h"
#include "selvane_base/rule_vocabulary.h"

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

// Fills the buffer with secure random bytes, or answers the source's error.
using randomSource = std::function<std::optional<Error>(std::span<std::uint8_t>)>;
std::optional<Error> secureRandom(std::span<std::uint8_t> out);

// "2.25." and the decimal value of the 16 bytes read as one big-endian unsigned integer.
std::string uidFromBytes(const std::array<std::uint8_t, 16>& bytes);

// A new UID from 128 random bits; the source's error unchanged when it fails.
Result<std::string> newUID(const randomSource& source = secureRandom);

}  // namespace dicomcore
