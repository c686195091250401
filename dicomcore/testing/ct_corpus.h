// A generated CT archive for large-import benchmarks: files of about 39 KB with about 100 top-level
// elements (258 with the nested ones), the patient, study and series texts repeated as an archive
// repeats them, and a few texts (instance UID, position, times) unique to each file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dicom_builder.h"

namespace dicomtest {

// Defaults give 200 files per series, 800 per study and 1600 per patient; ctFile derives every
// grouping from these counts, so changing them changes which files share patient, study and series
// texts.
struct ctArchive {
  int seriesPerStudy = 4;
  int studiesPerPatient = 2;
  int filesPerSeries = 200;
  int rows = 136, columns = 128;  // 16-bit pixel data
};

namespace ctdetail {

// Collects encoded elements with their tags so that callers may add them in any order and still
// get ascending tag order from encoded().
struct elements {
  std::vector<std::pair<std::uint32_t, std::string>> list;  // tag, encoding

  void text(std::uint32_t tag, std::string_view vr, std::string_view value) {
    // Pads the value to even length (NUL for UI, blank otherwise), while raw writes the bytes
    // exactly as given.
    list.emplace_back(tag, explicitElement(tag, vr, padded(value, vr)));
  }
  void raw(std::uint32_t tag, std::string_view vr, std::string_view value) {
    list.emplace_back(tag, explicitElement(tag, vr, value));
  }
  void us(std::uint32_t tag, std::uint16_t v) { raw(tag, "US", le16(v)); }
  void seq(std::uint32_t tag, const std::vector<std::string>& items) { list.emplace_back(tag, sequence(tag, items)); }
  std::string encoded() {
    // Sorting by tag is what lets the nested block below add 00401001 before 00400009 and 00400007
    // yet emit them as 00400007, 00400009, 00401001.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& e : list) out += e.second;
    return out;
  }
};

// Appends kind and a to the fixed root, and b only when it is not negative: uid("5", 3, 2) ends in
// ".5.3.2", uid("1", 7) ends in ".1.7".
inline std::string uid(std::string_view kind, long a, long b = -1) {
  std::string out = "1.2.826.0.1.3680043.9.7781.";
  out += kind;
  out += "." + std::to_string(a);
  if (b >= 0) out += "." + std::to_string(b);
  return out;
}

// Formats with three decimals, so -198.75 becomes "-198.750"; the buffer easily holds any value
// this file passes.
inline std::string fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// One item of coded entries: code value, scheme, meaning.
inline std::string codeItem(std::string_view value, std::string_view scheme, std::string_view meaning) {
  elements e;
  e.text(0x00080100, "SH", value);
  e.text(0x00080102, "SH", scheme);
  e.text(0x00080104, "LO", meaning);
  return item(e.encoded());
}

}  // namespace ctdetail

// File `index` of the archive: its series, study and patient follow from the index.
inline std::string ctFile(long index, const ctArchive& a = ctArchive()) {
  using namespace ctdetail;
  // With the defaults, index 1000 gives series 5 and slice 0, then study 5 / 4 = 1 and patient 1 /
  // 2 = 0.
  const long series = index / a.filesPerSeries;
  const long slice = index % a.filesPerSeries;
  const long study = series / a.seriesPerStudy;
  const long patient = study / a.studiesPerPatient;
  const std::string sop = uid("1", index);
  const std::string studyUID = uid("2", study);
  const std::string seriesUID = uid("3", series);
  const std::string frame = uid("4", series);
  // The study number modulo 28 is added to 20240101, so dates cycle through 28 values.
  const std::string studyDate = std::to_string(20240101 + study % 28);
  const std::string patientName = "PATIENT" + std::to_string(patient) + "^GIVEN^M";
  // Slices step 1.25 from -200, so slice 0 gives -200.000 and slice 199 gives 48.750.
  const double z = -200.0 + 1.25 * static_cast<double>(slice);
  // For series 5 and slice 3 this is "100005.100111", since 3 * 37 = 111.
  const std::string contentTime = std::to_string(100000 + series % 1000) + "." + std::to_string(100000 + slice * 37);

  std::string meta;
  {
    // The meta group is encoded on its own so that its byte count can fill the group length
    // written before it.
    elements m;
    // The explicit length of 2 is needed because the literal begins with a NUL byte; raw keeps the
    // two bytes unpadded.
    m.raw(0x00020001, "OB", std::string("\0\1", 2));
    m.text(0x00020002, "UI", "1.2.840.10008.5.1.4.1.1.2");
    m.text(0x00020003, "UI", sop);
    m.text(0x00020010, "UI", explicitLE);
    m.text(0x00020012, "UI", "1.2.826.0.1.3680043.9.7781.0.1");
    m.text(0x00020013, "SH", "SELVANE_BENCH");
    m.text(0x00020016, "AE", "ARCHIVE01");
    meta = m.encoded();
  }

  elements d;
  // Texts that every file of the archive carries alike.
  static constexpr struct {
    std::uint32_t tag;
    std::string_view vr, value;
  } fixedTexts[] = {
      {0x00080005, "CS", "ISO_IR 100"},
      {0x00080008, "CS", "ORIGINAL\\PRIMARY\\AXIAL"},
      {0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.2"},
      {0x00080030, "TM", "083000"},
      {0x00080060, "CS", "CT"},
      {0x00080070, "LO", "GE MEDICAL SYSTEMS"},
      {0x00080080, "LO", "CITY GENERAL HOSPITAL"},
      {0x00080081, "ST", "1 HOSPITAL ROAD, SPRINGFIELD"},
      {0x00080090, "PN", "REFERRER^ALICE"},
      {0x00081030, "LO", "CT CHEST ABDOMEN PELVIS WITH CONTRAST"},
      {0x00081090, "LO", "Revolution CT"},
      {0x00090010, "LO", "GEMS_IDEN_01"},
      {0x00091001, "LO", "CT_LIGHTSPEED"},
      {0x00180015, "CS", "CHEST"},
      {0x00180050, "DS", "1.25"},
      {0x00180060, "DS", "120"},
      {0x00180088, "DS", "1.25"},
      {0x00181020, "LO", "revo_ct_22bc.50"},
      {0x00181030, "LO", "5.1 CHEST ABDOMEN PELVIS"},
      {0x00181100, "DS", "380"},
      {0x00181120, "DS", "0"},
      {0x00181130, "DS", "167.5"},
      {0x00181150, "IS", "798"},
      {0x00181160, "SH", "BODY FILTER"},
      {0x00181210, "SH", "STANDARD"},
      {0x00185100, "CS", "FFS"},
      {0x00190011, "LO", "GEMS_ACQU_01"},
      {0x00200012, "IS", "1"},
      {0x00200037, "DS", "1.000000\\0.000000\\0.000000\\0.000000\\1.000000\\0.000000"},
      {0x00201040, "LO", "SN"},
      {0x00210010, "LO", "GEMS_RELA_01"},
      {0x00230010, "LO", "GEMS_STDY_01"},
      {0x00270010, "LO", "GEMS_IMAG_01"},
      {0x00280004, "CS", "MONOCHROME2"},
      {0x00280030, "DS", "0.742188\\0.742188"},
      {0x00281052, "DS", "-1024"},
      {0x00281053, "DS", "1"},
      {0x00281054, "LO", "HU"},
      {0x00321060, "LO", "CT CHEST ABDOMEN PELVIS"},
      {0x00400245, "TM", "083000"},
      {0x00400254, "LO", "CT CHEST ABDOMEN PELVIS"},
      {0x00430010, "LO", "GEMS_PARM_01"},
      {0x00880200, "SQ", ""},
  };
  // The SQ entry with an empty value becomes a sequence element of length zero, because padding
  // leaves an empty string empty.
  for (const auto& t : fixedTexts) d.text(t.tag, t.vr, t.value);
  d.text(0x00080013, "TM", contentTime);
  d.text(0x00080018, "UI", sop);
  d.text(0x00080020, "DA", studyDate);
  d.text(0x00080021, "DA", studyDate);
  d.text(0x00080031, "TM", std::to_string(83500 + series % 100));
  d.text(0x00080032, "TM", contentTime);
  d.text(0x00080033, "TM", contentTime);
  d.text(0x00080050, "SH", "ACC" + std::to_string(700000 + study));
  d.seq(0x00081032, {codeItem("CTCAP", "L", "CT CHEST ABDOMEN PELVIS"), codeItem("ZZ1", "99LOCAL", "CONTRAST IV")});
  // Series parity picks one of two descriptions; the window centre and width further down
  // alternate on the same parity.
  d.text(0x0008103E, "LO", series % 2 ? "AXIAL 1.25MM STANDARD" : "AXIAL 5MM LUNG");
  {
    std::vector<std::string> refs;
    // Two reference items per file, each with a UID built from the series and r, so files in one
    // series share them.
    for (long r = 1; r <= 2; ++r) {
      elements e;
      e.text(0x00081150, "UI", "1.2.840.10008.5.1.4.1.1.2");
      e.text(0x00081155, "UI", uid("5", series, r));
      refs.push_back(item(e.encoded()));
    }
    d.seq(0x00081140, refs);
  }
  d.text(0x00100010, "PN", patientName);
  d.text(0x00100020, "LO", "MRN" + std::to_string(4400000 + patient));
  // Adds whole multiples of 10000 to 19500101, for example patient 3 gives 19530101.
  d.text(0x00100030, "DA", std::to_string(19500101 + (patient % 40) * 10000));
  d.text(0x00100040, "CS", patient % 2 ? "F" : "M");
  d.text(0x00101010, "AS", std::to_string(40 + patient % 40) + "Y");
  d.text(0x00181151, "IS", std::to_string(200 + slice % 150));
  {
    // A private block of scanner parameters: the bulk of the nested elements.
    std::vector<std::string> items;
    // Seven items of 20 elements each (one creator text and 19 numbers) give 140 of the nested
    // elements.
    for (int i = 0; i < 7; ++i) {
      elements e;
      e.text(0x00190010, "LO", "GEMS_ACQU_01");
      for (std::uint32_t k = 0; k < 19; ++k) {
        // Tags run from 0x00191010 to 0x00191022 and values are (i * 19 + k) * 0.5, for example i
        // = 1, k = 0 gives "9.500".
        e.text(0x00191000 + 0x10 + k, "DS", fixed(static_cast<double>(i * 19 + static_cast<int>(k)) * 0.5));
      }
      items.push_back(item(e.encoded()));
    }
    d.seq(0x00191100, items);
  }
  d.text(0x0020000D, "UI", studyUID);
  d.text(0x0020000E, "UI", seriesUID);
  d.text(0x00200010, "SH", std::to_string(5000 + study));
  // Series numbers within a study start at 2 and wrap after seriesPerStudy, for example series 5
  // with the default gives 3.
  d.text(0x00200011, "IS", std::to_string(2 + series % a.seriesPerStudy));
  d.text(0x00200013, "IS", std::to_string(slice + 1));
  d.text(0x00200032, "DS", "-250.000\\-250.000\\" + fixed(z));
  d.text(0x00200052, "UI", frame);
  d.text(0x00201041, "DS", fixed(z));
  d.raw(0x00211035, "SS", le16(1));
  d.raw(0x00211036, "SS", le16(0));
  d.raw(0x00271010, "SS", le16(16));
  d.us(0x00280002, 1);
  d.us(0x00280010, static_cast<std::uint16_t>(a.rows));
  d.us(0x00280011, static_cast<std::uint16_t>(a.columns));
  d.us(0x00280100, 16);
  d.us(0x00280101, 16);
  d.us(0x00280102, 15);
  d.us(0x00280103, 1);
  // Casting -2000 to 16 bits keeps its two's complement bits (0xF830), so le16 writes the signed
  // value.
  d.raw(0x00280120, "SS", le16(static_cast<std::uint16_t>(-2000)));
  d.text(0x00281050, "DS", series % 2 ? "40" : "-600");
  d.text(0x00281051, "DS", series % 2 ? "400" : "1600");
  d.text(0x00400244, "DA", studyDate);
  d.text(0x00400253, "SH", "PPS" + std::to_string(study));
  {
    elements e;
    e.text(0x00401001, "SH", "RP" + std::to_string(study));
    e.text(0x00400009, "SH", "SPS" + std::to_string(study));
    e.text(0x00400007, "LO", "CT CHEST ABDOMEN PELVIS");
    e.seq(0x00400008, {codeItem("CTCAP", "L", "CT CHEST ABDOMEN PELVIS")});
    d.seq(0x00400275, {item(e.encoded())});
  }
  d.raw(0x00431001, "SS", le16(3));
  d.raw(0x00431002, "SS", le16(0));
  d.text(0x00431028, "OB", std::string(52, '\x07'));
  d.raw(0x00431029, "OB", std::string(12, '\x02'));
  d.raw(0x00431031, "DS", padded("-0.5\\-0.25", "DS"));
  d.text(0x00880140, "UI", uid("6", index));
  // Two bytes per sample: 136 * 128 * 2 = 34816 bytes with the defaults, most of each file's size.
  const std::size_t pixels = static_cast<std::size_t>(a.rows) * static_cast<std::size_t>(a.columns) * 2;
  std::string pixelData(pixels, '\0');
  for (std::size_t i = 0; i < pixels; ++i)
    pixelData[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(index)) & 0x3F);
  d.raw(0x7FE00010, "OW", std::move(pixelData));

  // A 128-byte zero preamble followed by the "DICM" marker, then the meta group length, meta and
  // sorted body.
  std::string out(128, '\0');
  out += "DICM";
  out += explicitElement(0x00020000, "UL", le32(static_cast<std::uint32_t>(meta.size())));
  out += meta;
  out += d.encoded();
  return out;
}

}  // namespace dicomtest
