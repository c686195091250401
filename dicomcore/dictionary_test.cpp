/*
 * Checks the dictionary module against fixed expectations: the accepted spellings of the tag
 * notation and its two kinds of refusal, the tagText format, the two VR lists, and keyword, VR and
 * VM answers for standard, repeating, private and group-length tags. It also checks that DCMTK's
 * global dictionary, once prepareDcmtk has run, gives the same names and VRs as the engine's own
 * lookups. The environment test only runs when an environment variable names a file it may write.
 * Otherwise it skips, because it needs a process where DCMTK has not yet been touched.
 */
#include "dictionary.h"

#include <cstdlib>
#include <fstream>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <gtest/gtest.h>

#include "dcmtk_setup.h"
#include "tags.h"

namespace dicomcore {
namespace {

struct parseCase {
  std::string text;
  std::optional<tagNumber> tag;
  // An empty message means the case expects the second kind of failure, whose text is only checked
  // to differ from the length message.
  std::string message;  // for the eight-digit failure; empty for the second kind
};

TEST(TagNotation, EachAcceptedSpellingAndEachRefusal) {
  // Tab and newline are not stripped, so they count toward the length. Length is counted in bytes:
  // a three-byte character plus six digits makes nine bytes and fails on length, while a two-byte
  // character plus six digits makes eight bytes and fails as not hex.
  const parseCase cases[] = {
      {"(0010,0010)", 0x00100010, ""},
      {"0010,0010", 0x00100010, ""},
      {"0010 0010", 0x00100010, ""},
      {"  00100010  ", 0x00100010, ""},
      {"7fe00010", pixelDataTag, ""},
      {"((0,0,1,0)) 0010", 0x00100010, ""},
      {"FFFFFFFF", 0xFFFFFFFF, ""},
      {"(0010,001)", std::nullopt, "标签格式必须为 8 位十六进制"},
      {"0010\t0010", std::nullopt, "标签格式必须为 8 位十六进制"},
      {"", std::nullopt, "标签格式必须为 8 位十六进制"},
      {"001000100", std::nullopt, "标签格式必须为 8 位十六进制"},
      {"00100010\n", std::nullopt, "标签格式必须为 8 位十六进制"},
      {"0x100010", std::nullopt, ""},
      {"-0100010", std::nullopt, ""},
      {"0010001G", std::nullopt, ""},
      {"0010\xE4\xB8\xAD"
       "00",
       std::nullopt, "标签格式必须为 8 位十六进制"},  // 9 bytes remain
      {"001000\xC3\xA9", std::nullopt, ""},           // 8 bytes, not hex
  };
  // SCOPED_TRACE tags every failure with the input text, since all cases share one loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = parseTag(c.text);
    if (c.tag) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.tag);
    } else {
      ASSERT_FALSE(got.has_value());
      // The second kind of failure is checked only to be non-empty and different from the length
      // message, because callers replace its text.
      if (!c.message.empty()) {
        EXPECT_EQ(got.error(), c.message);
      } else {
        EXPECT_NE(got.error(), "标签格式必须为 8 位十六进制");
        EXPECT_FALSE(got.error().empty());
      }
    }
  }
}

// The last check is a round trip: lower-case input is printed back in upper case.
TEST(TagNotation, TextIsEightUpperCaseDigits) {
  EXPECT_EQ(tagText(pixelDataTag), "7FE00010");
  EXPECT_EQ(tagText(0x00100010), "00100010");
  EXPECT_EQ(tagText(0), "00000000");
  EXPECT_EQ(tagText(0xFFFFFFFF), "FFFFFFFF");
  EXPECT_EQ(tagText(*parseTag("7fe00010")), "7FE00010");
}

// UT, UC and UR are in both lists, which the final assertion confirms directly.
TEST(TagNotation, VRClasses) {
  for (const char* vr :
       {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT", "PN", "SH", "ST", "TM", "UC", "UI", "UR", "UT"}) {
    EXPECT_TRUE(textVR(vr)) << vr;
  }
  for (const char* vr : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "UC", "UR", "UT", "UN", "SV", "UV"}) {
    EXPECT_TRUE(longVR(vr)) << vr;
  }
  // Matching is exact and case-sensitive: "pn", "P" and "PNX" are refused, and so is the empty
  // string.
  for (const char* vr : {"SQ", "OB", "", "US", "UN", "pn", "P", "PNX"}) EXPECT_FALSE(textVR(vr)) << vr;
  for (const char* vr : {"PN", "US", "", "ob", "AT"}) EXPECT_FALSE(longVR(vr)) << vr;
  EXPECT_TRUE(textVR("UT") && longVR("UT"));
}

struct answerCase {
  tagNumber tag;
  std::string keyword, vr, vm;
};

TEST(Dictionary, KeywordVRAndVMOfKnownTags) {
  // Edge cases here: (6001,0010) is an odd group, so it answers as a private creator rather than
  // an overlay. The item and sequence delimitation tags have entries with no VR, so they give UN
  // while keeping VM "1". (0002,0000) uses its own entry instead of the generic one.
  const answerCase cases[] = {
      {0x00100010, "PatientName", "PN", "1"},
      {pixelDataTag, "PixelData", "OB", "1"},              // OB or OW
      {0x00280106, "SmallestImagePixelValue", "US", "1"},  // US or SS
      {paddingValueTag, "PixelPaddingValue", "US", "1"},
      {0x00080064, "ConversionType", "CS", "1"},
      {0x00081040, "InstitutionalDepartmentName", "LO", "1"},
      {0x00100021, "IssuerOfPatientID", "LO", "1"},
      {0x00080008, "ImageType", "CS", "2-n"},
      {0x00200037, "ImageOrientationPatient", "DS", "6"},
      {0x00280030, "PixelSpacing", "DS", "2"},
      {0x00181149, "FieldOfViewDimensions", "IS", "1-2"},
      {0x00280034, "PixelAspectRatio", "IS", "2"},
      {0x00090010, "Unknown", "LO", "unknown"},  // private creators: LO by the standard, no entry
      {0x001100FF, "Unknown", "LO", "unknown"},
      {0xFFFD0010, "Unknown", "LO", "unknown"},
      {0x0009000F, "Unknown", "UN", "unknown"},  // below the creators' range
      {0x00090100, "Unknown", "UN", "unknown"},  // above it
      {0x00070010, "Unknown", "UN", "unknown"},  // odd groups 0001-0007 and FFFF are not private
      {0x00010010, "Unknown", "UN", "unknown"},
      {0xFFFF0010, "Unknown", "UN", "unknown"},
      {0x00091001, "Unknown", "UN", "unknown"},
      {0x00090000, "Unknown", "UN", "unknown"},       // odd group length
      {0x00080000, "GenericGroupLength", "UL", "1"},  // even group length
      {0x00100000, "GenericGroupLength", "UL", "1"},
      {0x00020000, "FileMetaInformationGroupLength", "UL", "1"},
      {0x60000010, "OverlayRows", "US", "1"},  // repeating group
      {0x60220010, "OverlayRows", "US", "1"},
      {0x60010010, "Unknown", "LO", "unknown"},  // odd group: not an overlay but a private creator
      {0x60003000, "OverlayData", "OB", "1"},
      {itemTag, "Unknown", "UN", "1"},  // item: no VR listed
      {sequenceDelimitationTag, "Unknown", "UN", "1"},
      {0x00000001, "CommandLengthToEnd", "UL", "1"},  // retired: no prefix
      {0x00080010, "RecognitionCode", "SH", "1"},
      {0x00041200, "OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity", "UL", "1"},
  };
  // For private creators tagVM still gives "unknown", because tagInfo's LO answer does not create
  // a dictionary entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(tagText(c.tag));
    const auto info = tagInfo(c.tag);
    EXPECT_EQ(info.keyword, c.keyword);
    EXPECT_EQ(info.vr, c.vr);
    EXPECT_EQ(tagVM(c.tag), c.vm);
  }
}

// Walks the whole table so that a VM like "2-2n" and the US-then-SS VR order are checked as
// stored, not as DCMTK would reduce them.
TEST(Dictionary, VMTextAndVRListsKeptWhole) {
  // "2-2n" must survive; DCMTK's own dictionary keeps only the bounds.
  bool sawTwoTwoN = false;
  forEachDictionaryRow([&](auto, auto, auto, auto, auto, auto, const dictionaryEntry& e) {
    if (e.vm == "2-2n") sawTwoTwoN = true;
    // No keyword anywhere in the table may contain the "RETIRED_" prefix.
    EXPECT_EQ(e.keyword.find("RETIRED_"), std::string_view::npos);
  });
  EXPECT_TRUE(sawTwoTwoN);
  const auto ofdvr = lookupTag(0x00281101);  // Red Palette Color LUT Descriptor: US or SS
  ASSERT_TRUE(ofdvr.has_value());
  ASSERT_EQ(ofdvr->vrs().size(), 2u);
  EXPECT_EQ(ofdvr->vrs()[0], "US");
  EXPECT_EQ(ofdvr->vrs()[1], "SS");
  EXPECT_EQ(ofdvr->vm, "3");
  // The group-length answers differ by parity: even (0008,0000) has an entry through the generic
  // row, odd (0009,0000) has none.
  EXPECT_FALSE(lookupTag(0x00091001).has_value());
  EXPECT_TRUE(lookupTag(0x00080000).has_value());
  EXPECT_FALSE(lookupTag(0x00090000).has_value());
}

// DCMTK's parser and the engine must give the same VR for an implicit element.
void expectDcmtkAgrees() {
  // prepareDcmtk must run before the lock is taken, because it fills the global dictionary under
  // its own write lock.
  prepareDcmtk();
  const DcmDataDictionary& dict = dcmDataDict.rdlock();
  // (6002,0010) is found only through the overlay repeating-group range, so this also checks that
  // range rows reached DCMTK.
  for (const tagNumber tag : {0x00100010u, 0x00280010u, 0x60020010u, 0x7FE00010u, 0x00200032u}) {
    const DcmDictEntry* e = dict.findEntry(DcmTagKey(tagGroup(tag), tagElement(tag)), nullptr);
    ASSERT_NE(e, nullptr) << tagText(tag);
    EXPECT_EQ(std::string(e->getTagName()), std::string(tagInfo(tag).keyword));
  }
  // clear() alone would leave the dictionary marked unloaded; this checks the empty-file load in
  // prepareDcmtk set the flag.
  EXPECT_TRUE(dict.isDictionaryLoaded());
  EXPECT_EQ(dict.findEntry(DcmTagKey(0x0010, 0x0010), nullptr)->getVR().getEVR(), EVR_PN);
  // DCMTK's own code EVR_xs stands for US or SS, matching the dcmtkVR column.
  EXPECT_EQ(dict.findEntry(DcmTagKey(0x0028, 0x0106), nullptr)->getVR().getEVR(), EVR_xs);
  // A private creator: LO for the parser too, in its whole range and nowhere else.
  for (const tagNumber tag : {0x00090010u, 0x001100FFu, 0xFFFD0010u, 0x00070010u, 0x00090100u, 0x00080010u}) {
    // A missing DCMTK entry counts as UN, matching the engine's fallback. The creator range must
    // give LO at its bounds, and neither an odd group at or below 0007 nor an element above 00FF
    // may give it.
    const DcmDictEntry* e = dict.findEntry(DcmTagKey(tagGroup(tag), tagElement(tag)), nullptr);
    const std::string vr = e ? e->getVR().getVRName() : "UN";
    EXPECT_EQ(vr, tagInfo(tag).vr) << tagText(tag);
  }
  dcmDataDict.rdunlock();
}

TEST(Dictionary, DcmtkFilledFromTheSameTable) { expectDcmtkAgrees(); }

// Runs alone in its own process (see CMakeLists), before anything else touched DCMTK.
TEST(DictionaryEnvironment, IgnoresDCMDICTPATH) {
  // The variable names a file path that this test may overwrite, so the test only runs when it is
  // set as its own ctest entry.
  const char* bogus = std::getenv("SELVANE_DICT_ENV_TEST");
  if (bogus == nullptr) GTEST_SKIP() << "runs only as its own ctest entry";
  {
    std::ofstream out(bogus, std::ios::trunc);
    // Both lines contradict the real dictionary: PatientName typed US and Rows typed LO.
    out << "(0010,0010)\tUS\tNotAPatientName\t3\tDICOM\n"
        << "(0028,0010)\tLO\tNotRows\t1-n\tDICOM\n";
  }
  // DCMDICTPATH must be set before prepareDcmtk first runs inside expectDcmtkAgrees, or the file
  // would never be considered.
  ASSERT_EQ(setenv("DCMDICTPATH", bogus, 1), 0);
  expectDcmtkAgrees();
  // Both the engine's answers and DCMTK's agreement must come out as if the bogus file did not
  // exist.
  EXPECT_EQ(tagInfo(0x00100010).keyword, "PatientName");
  EXPECT_EQ(tagInfo(0x00100010).vr, "PN");
  EXPECT_EQ(tagVM(rowsTag), "1");
}

}  // namespace
}  // namespace dicomcore
