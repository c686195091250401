#include "selvane_base/text_trim.h"

#include <string>

#include <gtest/gtest.h>

namespace selvane::base {
namespace {

using namespace std::string_literals;

// Each trim against the same texts, so that a name that stops saying what it strips shows.
TEST(TextTrim, EachStripsOnlyWhatItsNameSays) {
  struct trimCase {
    std::string text, ascii, surrounding, trailing, trailingAndNuls;
  };
  const trimCase cases[] = {
      {"", "", "", "", ""},
      {"  a b  ", "a b", "a b", "  a b", "  a b"},
      {"\t a\r\n", "a", "\t a\r\n", "\t a\r\n", "\t a\r\n"},
      {"1.2.3\0"s, "1.2.3\0"s, "1.2.3\0"s, "1.2.3\0"s, "1.2.3"},
      {"x \0 "s, "x \0"s, "x \0"s, "x \0"s, "x"},
      {" \v\f ", "", "\v\f", " \v\f", " \v\f"},
      {"   ", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trimAsciiWhitespace(c.text), c.ascii);
    EXPECT_EQ(trimSurroundingBlanks(c.text), c.surrounding);
    EXPECT_EQ(trimTrailingBlanks(c.text), c.trailing);
    EXPECT_EQ(trimTrailingBlanksAndNuls(c.text), c.trailingAndNuls);
  }
}

}  // namespace
}  // namespace selvane::base
