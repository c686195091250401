/*
 * Checks the display helpers against tables of inputs and expected outputs, then wraps a real
 * keyword to two lines in a column one letter too narrow for it.
 */
#include "ui/widgets/display_text.h"

#include <QChar>
#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <gtest/gtest.h>

#include "ui/tags/value_lines.h"
#include "ui/widgets/style.h"

namespace selvane::ui {
namespace {

TEST(TextHelpers, ReadableBytesSwitchesToMegabytesAtOneMebibyte) {
  const struct {
    std::int64_t count;
    const char* shown;
  } cases[] = {{0, "0 KB"}, {1023, "1 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {5452595, "5.2 MB"}};
  for (const auto& c : cases) EXPECT_EQ(readableBytes(c.count), c.shown) << c.count;
}

TEST(TextHelpers, MatchesTrimsLowersAndSearchesTheJoinedFields) {
  const struct {
    const char* query;
    std::vector<std::string_view> fields;
    bool hit;
  } cases[] = {
      {"  CT ", {"ct", "x"}, true},
      {"", {"anything"}, true},
      {" \t", {}, true},
      {"0010,0010 pn", {"0010,0010", "PN", "PatientName"}, true},  // spans two adjacent fields
      {"0010,0010 patientname", {"0010,0010", "PN", "PatientName"}, false},
      {"ÄRZTE", {"ärzte"}, true},  // lower-casing beyond ASCII
      {"患者", {"患者姓名"}, true},
      {"mr", {"CT"}, false},
  };
  // A query of only whitespace matches even when there are no fields. The fields are joined by one
  // blank, so a query can span two adjacent fields but cannot skip one between them.
  for (const auto& c : cases) EXPECT_EQ(matches(c.query, c.fields), c.hit) << c.query;
}

TEST(TextHelpers, ShortValueNamesOnlyTheEmptyValue) {
  EXPECT_EQ(shortValue(""), "空值");
  EXPECT_EQ(shortValue(" "), " ");
  EXPECT_EQ(shortValue("CT"), "CT");
}

// A keyword too long for its column breaks between its words, never inside one, and what is
// copied or read out stays the keyword itself.
TEST(TextHelpers, AKeywordBreaksOnlyAtItsWordsBoundaries) {
  const QChar zw(0x200b);
  const struct {
    const char* keyword;
    QStringList words;
  } cases[] = {
      {"FileMetaInformationGroupLength", {"File", "Meta", "Information", "Group", "Length"}},
      {"SOPInstanceUID", {"SOP", "Instance", "UID"}},
      {"PatientID", {"Patient", "ID"}},
      {"Rows", {"Rows"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    const QString shown = keywordWithBreaks(QString::fromLatin1(c.keyword));
    // Splitting at each zero-width space gives the words, and removing them gives back the
    // keyword, so only breaks are added. The empty keyword splits to one empty word.
    EXPECT_EQ(shown.split(zw), c.words) << c.keyword;
    EXPECT_EQ(QString(shown).remove(zw), QString::fromLatin1(c.keyword));
  }
  // The output tag page's keyword column: 200 px less its padding, two lines of 12 px text.
  const QString keyword = QStringLiteral("FileMetaInformationGroupLength");
  const QFont font = pixelFont(12);
  // The keyword's width less its last letter, so the column is just too narrow and the text must
  // wrap.
  const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("FileMetaInformationGroupLengt"));
  ASSERT_LT(width, QFontMetrics(font).horizontalAdvance(keyword)) << "the column must be too narrow for the keyword";
  const QStringList lines = wrappedValueLines(keywordWithBreaks(keyword), font, width, 2);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(QString(lines[0]).remove(zw), QStringLiteral("FileMetaInformationGroup"));
  EXPECT_EQ(QString(lines[1]).remove(zw), QStringLiteral("Length"));
}

}  // namespace
}  // namespace selvane::ui
