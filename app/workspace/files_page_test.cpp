/*
 * Tests the files page helpers: search filtering over five fields with trimming and case folding
 * beyond ASCII, selection as a position among the visible files, status texts where invalid wins
 * over a warning, the count texts, and the lowerText and matches helpers the search relies on.
 */
#include "workspace/files_page.h"

#include <gtest/gtest.h>

#include "fake_inspectors.h"
#include "workspace/search.h"

namespace selvane {
namespace {

using testing::fileOf;

TEST(FilesPage, TheQueryKeepsFilesInScanOrderAndClearsASelectionPastTheEnd) {
  auto w = NewWorkspace(engineCalls{});
  w->scan = workspaceScan{};
  auto add = [&](const std::string& name, std::string modality, std::string patient, std::string id,
                 std::string series) {
    auto f = fileOf(std::to_string(w->scan->Files.size()), name, std::move(modality));
    f.PatientName = std::move(patient);
    f.PatientID = std::move(id);
    f.SeriesDescription = std::move(series);
    w->scan->Files.push_back(f);
  };
  // fileOf takes ID, file name and modality; the ID is the file's position as text.
  add("IM0001.dcm", "CT", "DOE^JOHN", "P1", "Thorax");
  add("IM0002.dcm", "MR", "ROE^JANE", "ctp-7", "Head");
  add("scout.dcm", "MR", "Ärzte^Eva", "P3", "Localizer");
  add("x.dcm", "OT", "DOE^JOHN", "P4", "Secondary CT capture");
  add("y.dcm", "US", "ZED", "P5", "Abdomen");

  const struct {
    const char* query;
    std::vector<std::uint32_t> kept;
  } cases[] = {
      {"", {0, 1, 2, 3, 4}}, {"ct", {0, 1, 3}},         // modality, patient ID, series description, any case
      {"  im000 ", {0, 1}},                             // trimmed
      {"ärzte", {2}},                                   // lower-casing beyond ASCII
      {"doe^john", {0, 3}},  {"p3 mr", {}},             // fields are searched in their order: ID comes before modality
      {"mr p3", {}},         {"p3 ärzte^eva mr", {2}},  // patient ID, name and modality are neighbours
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    w->query = c.query;
    EXPECT_EQ(visibleFiles(*w), c.kept) << c.query;
  }

  w->query = "";
  // With query ct only files 0, 1 and 3 stay visible, so position 4 lies past the end.
  w->fileIndex = 4;  // the fifth file
  w->query = "ct";
  const auto visible = visibleFiles(*w);
  clampFileIndex(*w, visible.size());
  EXPECT_EQ(w->fileIndex, -1) << "three files left: the selection is cleared";
  EXPECT_EQ(selectedFile(*w, visible), nullptr);
  // Position 2 among the visible files {0, 1, 3} is scan file 3, x.dcm.
  w->fileIndex = 2;
  clampFileIndex(*w, visible.size());
  ASSERT_NE(selectedFile(*w, visible), nullptr);
  EXPECT_EQ(selectedFile(*w, visible)->FileName, "x.dcm") << "a position in the visible files";
}

TEST(FilesPage, StatusTextsLetInvalidWin) {
  const struct {
    bool valid;
    const char* status;
    const char* shown;
  } cases[] = {{true, "ok", "可处理"}, {true, "warning", "需留意"}, {false, "warning", "无效"}, {false, "", "无效"}};
  for (const auto& c : cases) {
    workspaceFile f;
    f.Valid = c.valid;
    f.Status = c.status;
    EXPECT_STREQ(fileStatusText(fileStatusOf(f)), c.shown) << c.status << c.valid;
  }
}

TEST(FilesPage, CountsAsTexts) {
  workspaceScan s;
  s.Total = 12;
  s.Studies = 1;
  s.Series = 3;
  s.Valid = 11;
  EXPECT_EQ(filesSummary(s), "12 个文件 · 1 项检查 · 3 个序列");
  EXPECT_EQ(validFilesText(s), "11 个可处理");
  EXPECT_EQ(unreadableText(s), "");
  s.Unreadable = 1;
  EXPECT_EQ(unreadableText(s), "  ·  1 个无法读取");
}

TEST(Search, LowerCaseReachesBeyondASCIIAndKeepsOtherBytes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"ABC xyz", "abc xyz"}, {"ÄÖÜ É", "äöü é"},   {"ŁÓDŹ", "łódź"},       {"ΑΒΓ", "αβγ"}, {"ИВАНОВ", "иванов"},
      {"ＣＴ", "ｃｔ"},       {"患者 ×", "患者 ×"}, {"caf\xe9", "caf\xe9"},  // not UTF-8: kept byte for byte
  };
  for (const auto& c : cases) EXPECT_EQ(lowerText(c.in), c.out) << c.in;
  EXPECT_TRUE(matches(" CT ", {"ct"}));
  EXPECT_TRUE(matches("", {}));
  // The fields join as "c t", which does not contain "ct".
  EXPECT_FALSE(matches("ct", {"c", "t"})) << "fields are joined by a blank";
}

}  // namespace
}  // namespace selvane
