/*
 * Checks digit order and letter case against fixed bytes, and that randomHex gives two lower-case
 * digits a byte with no repeats.
 */
#include "selvane_base/hex_text.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace selvane::base {
namespace {

using namespace std::string_literals;

TEST(HexText, TwoDigitsAByteHighHalfFirst) {
  // The s suffix keeps the leading NUL; a plain literal would stop at it and the string would be
  // empty.
  const std::string bytes = "\x00\x0f\xf0\xab\x7f\xff"s;
  EXPECT_EQ(hexText(bytes), "000ff0ab7fff");
  EXPECT_EQ(hexText(bytes, hexCase::upper), "000FF0AB7FFF");
  EXPECT_EQ(hexText(""), "");
}

TEST(HexText, RandomNamesHaveTheirLengthAndDoNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    const std::string name = randomHex(8);
    ASSERT_EQ(name.size(), 16u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    seen.insert(name);
  }
  // Sixteen names of 64 random bits each should all differ; a repeat points to a source that does
  // not vary.
  EXPECT_EQ(seen.size(), 16u);
  EXPECT_EQ(randomHex(0), "");
}

}  // namespace
}  // namespace selvane::base
