#include "workspace/search.h"

#include <gtest/gtest.h>

namespace selvane {
namespace {

TEST(SearchText, CaseInsensitiveSubstringOfTheJoinedFields) {
  struct testCase {
    const char* query;
    std::vector<std::string_view> fields;
    bool found;
  };
  const testCase cases[] = {
      {"", {"x"}, true},
      {"  \t", {}, true},
      {" CT ", {"ct"}, true},
      {"0010 pn", {"00100010", "PN"}, true},  // spans two adjacent fields
      {"0010pn", {"00100010", "PN"}, false},
      {"ÉCOLE", {"école"}, true},
      {"ΑΘΗΝΑ", {"αθηνα"}, true},
      {"МОСКВА", {"москва"}, true},
      {"ŁÓDŹ", {"łódź"}, true},
      {"空值", {"a", "空值"}, true},
      {"患者", {"PATIENT"}, false},
      {"\xff", {"a\xff"}, true},  // bytes that are not UTF-8 are compared as they are
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.query, c.fields), c.found) << c.query;
  EXPECT_EQ(lowerText("ÀÞ×Ÿ"), "àþ×ÿ");
}

}  // namespace
}  // namespace selvane
