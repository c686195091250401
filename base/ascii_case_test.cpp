#include "selvane_base/ascii_case.h"

#include <string>

#include <gtest/gtest.h>

namespace selvane::base {
namespace {

TEST(AsciiCase, FoldsOnlyASCIILettersAndKeepsEveryOtherByte) {
  EXPECT_EQ(asciiLowered("IM0001.DCM"), "im0001.dcm");
  // Non-ASCII bytes, invalid UTF-8 and NUL pass as they are.
  const std::string bytes("\xC3\x89T\xFF\0Z", 6);
  EXPECT_EQ(asciiLowered(bytes), std::string("\xC3\x89t\xFF\0z", 6));
  EXPECT_EQ(asciiLowered("@[`{"), "@[`{");  // the neighbours of A-Z and a-z
}

TEST(AsciiCase, ComparesIgnoringOnlyTheCaseOfASCIILetters) {
  struct comparison {
    const char* a;
    const char* b;
    bool same;
  };
  const comparison cases[] = {
      {"FILE:", "file:", true}, {"Dicom", "dICOM", true},        {"dcm", "dcm ", false},
      {"@", "`", false},        {"\xC3\x89", "\xC3\xA9", false}, {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace selvane::base
