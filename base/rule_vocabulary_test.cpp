/*
 * Walks each table both ways: every listed word must read as its enum, and near misses in case,
 * spacing or spelling must be refused.
 */
#include "selvane_base/rule_vocabulary.h"

#include <gtest/gtest.h>

namespace selvane::base {
namespace {

TEST(RuleVocabulary, ActionsMissingTagsAndStrategiesAreReadByTheirJSONWords) {
  const std::pair<const char*, ruleAction> actions[] = {
      {"set", ruleAction::set},       {"replace", ruleAction::replace},
      {"prefix", ruleAction::prefix}, {"suffix", ruleAction::suffix},
      {"clear", ruleAction::clear},   {"remove", ruleAction::remove},
      {"copy", ruleAction::copy},     {"generate_uid", ruleAction::generateUID}};
  for (const auto& [word, want] : actions) EXPECT_EQ(parseRuleAction(word), want) << word;
  // "generateUID" is the enum's spelling, not the JSON's, and "" has no default action, so both
  // fail.
  for (const char* word : {"", "Set", "set ", "generateUID", "delete"}) EXPECT_FALSE(parseRuleAction(word)) << word;

  // The empty word reads as add, the same default the table lists.
  const std::pair<const char*, missingBehavior> missing[] = {{"", missingBehavior::add},
                                                             {"add", missingBehavior::add},
                                                             {"skip", missingBehavior::skip},
                                                             {"error", missingBehavior::error}};
  for (const auto& [word, want] : missing) EXPECT_EQ(parseMissingBehavior(word), want) << word;
  // Blanks are not trimmed: "add " fails where "add" passes.
  for (const char* word : {"Skip", "add ", "ignore"}) EXPECT_FALSE(parseMissingBehavior(word)) << word;

  // The empty word reads as error, the default strategy.
  const std::pair<const char*, conflictStrategy> strategies[] = {{"", conflictStrategy::error},
                                                                 {"error", conflictStrategy::error},
                                                                 {"skip", conflictStrategy::skip},
                                                                 {"auto_rename", conflictStrategy::autoRename}};
  for (const auto& [word, want] : strategies) EXPECT_EQ(parseConflictStrategy(word), want) << word;
  // "rename" fails although "auto_rename" passes, because the lookup never matches part of a word.
  for (const char* word : {"rename", "Skip", "overwrite"}) EXPECT_FALSE(parseConflictStrategy(word)) << word;
}

}  // namespace
}  // namespace selvane::base
