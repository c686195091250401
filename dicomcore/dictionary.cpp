/*
 * Answers dictionary questions from a table compiled into the program. Rows naming one exact tag
 * go into a vector sorted by tag and found by binary search. Rows spanning group or element ranges
 * stay in table order and are scanned only when the group lies within their combined span. The
 * index is built once, on first lookup. tagInfo and tagVM put fallbacks on top of lookupTag for
 * private creators, unknown tags and even group lengths. Tag text, tag parsing and the two VR
 * lists sit beside them.
 */
#include "dictionary.h"

#include <algorithm>
#include <vector>

#include "selvane_base/tag_notation.h"

namespace dicomcore {

namespace detail {
namespace {
constexpr dictionaryRow rows[] = {
#include "dictionary_table.inc"
};
}  // namespace

std::span<const dictionaryRow> dictionaryRows() { return rows; }

dictionaryEntry entryOf(const dictionaryRow& row) {
  dictionaryEntry e;
  e.keyword = row.keyword;
  e.vm = row.vm;
  e.dcmtkVR = row.dcmtkVR;
  e.vrCount = row.vrCount;
  // The copy stops at whichever is smaller, the row's count or the array's three slots.
  for (std::size_t i = 0; i < row.vrCount && i < e.vrList.size(); ++i) e.vrList[i] = row.vrs[i];
  return e;
}
}  // namespace detail

namespace {

using detail::dictionaryRow;

// Checks the bounds and then the parity rule. For example, group 0x6001 against 6000-60FF 'e'
// fails because it is odd.
bool inRange(std::uint16_t v, std::uint16_t lo, std::uint16_t hi, char restriction) {
  if (v < lo || v > hi) return false;
  if (restriction == 'e') return (v & 1u) == 0;
  if (restriction == 'o') return (v & 1u) == 1;
  return true;
}

struct index {
  std::vector<std::pair<tagNumber, const dictionaryRow*>> exact;  // sorted by tag
  std::vector<const dictionaryRow*> ranges;                       // in table order
  // The groups the ranges span; most tags lie outside and skip the scan.
  std::uint16_t rangeGroupLo = 0xFFFF, rangeGroupHi = 0;
};

const index& dictionaryIndex() {
  static const index idx = [] {
    index i;
    for (const auto& row : detail::dictionaryRows()) {
      if (row.groupLo == row.groupHi && row.elementLo == row.elementHi) {
        i.exact.emplace_back(makeTag(row.groupLo, row.elementLo), &row);
      } else {
        i.ranges.push_back(&row);
        // The span starts empty (lo 0xFFFF above hi 0), so a table with no range rows makes the
        // group test in lookupTag always fail.
        i.rangeGroupLo = std::min(i.rangeGroupLo, row.groupLo);
        i.rangeGroupHi = std::max(i.rangeGroupHi, row.groupHi);
      }
    }
    // Later rows override earlier ones, as in DCMTK's own loading.
    std::stable_sort(i.exact.begin(), i.exact.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<tagNumber, const dictionaryRow*>> unique;
    for (const auto& p : i.exact) {
      if (!unique.empty() && unique.back().first == p.first) {
        // stable_sort keeps equal tags in table order, so replacing the back entry leaves the last
        // row for each tag.
        unique.back() = p;
      } else {
        unique.push_back(p);
      }
    }
    i.exact = std::move(unique);
    return i;
  }();
  return idx;
}

// Every even group, element 0000, VR UL, VM 1. It is consulted only after the exact and range
// lookups both miss.
constexpr dictionaryRow genericGroupLength{0,    0xFFFF, 'e',           0, 0, 'u', "GenericGroupLength", "1",
                                           "UL", 1,      {"UL", "", ""}};

}  // namespace

std::string tagText(tagNumber tag) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i) {
    // Filled from the right, one nibble per digit. For 0x7FE00010 the last digit is 0, then 1, 0,
    // 0, 0, E, F, 7, which gives "7FE00010".
    out[static_cast<std::size_t>(i)] = digits[tag & 0xFu];
    tag >>= 4;
  }
  return out;
}

std::expected<tagNumber, std::string> parseTag(std::string_view text) {
  const auto tag = selvane::base::parseTagNotation(text);
  if (tag) return *tag;
  // Only a length fault gets its own fixed message. Any other fault gets a second text that
  // callers replace.
  if (tag.error() == selvane::base::tagNotationFault::notEightDigits) {
    return std::unexpected(std::string("标签格式必须为 8 位十六进制"));
  }
  return std::unexpected(std::string("标签不是十六进制数"));
}

bool textVR(std::string_view vr) {
  static constexpr std::string_view list[] = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                              "PN", "SH", "ST", "TM", "UC", "UI", "UR", "UT"};
  return std::find(std::begin(list), std::end(list), vr) != std::end(list);
}

bool longVR(std::string_view vr) {
  static constexpr std::string_view list[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                              "UC", "UR", "UT", "UN", "SV", "UV"};
  return std::find(std::begin(list), std::end(list), vr) != std::end(list);
}

std::optional<dictionaryEntry> lookupTag(tagNumber tag) {
  const auto& idx = dictionaryIndex();
  const auto it =
      std::lower_bound(idx.exact.begin(), idx.exact.end(), tag, [](const auto& p, tagNumber t) { return p.first < t; });
  // An exact entry wins over ranges and the generic fallback. For example, (0002,0000) answers its
  // own keyword, not GenericGroupLength.
  if (it != idx.exact.end() && it->first == tag) return detail::entryOf(*it->second);
  const auto g = tagGroup(tag), e = tagElement(tag);
  if (g >= idx.rangeGroupLo && g <= idx.rangeGroupHi) {
    // The first matching range row in table order wins.
    for (const auto* row : idx.ranges) {
      if (inRange(g, row->groupLo, row->groupHi, row->groupRestriction) &&
          inRange(e, row->elementLo, row->elementHi, row->elementRestriction)) {
        return detail::entryOf(*row);
      }
    }
  }
  // An odd group's (gggg,0000), such as (0009,0000), falls through to nullopt.
  if (e == 0 && (g & 1u) == 0) return detail::entryOf(genericGroupLength);
  return std::nullopt;
}

bool privateCreatorTag(tagNumber tag) {
  const auto g = tagGroup(tag), e = tagElement(tag);
  // (0009,0010) and (FFFD,0010) qualify. (0007,0010) fails on the group, and (0009,0100) fails
  // because its element is above 00FF.
  return (g & 1u) == 1 && g > 0x0007 && g != 0xFFFF && e >= 0x0010 && e <= 0x00FF;
}

tagInfoAnswer tagInfo(tagNumber tag) {
  const auto entry = lookupTag(tag);
  // The LO answer applies only when there is no entry. A dictionary row covering a creator tag
  // would take precedence.
  if (!entry && privateCreatorTag(tag)) return {"Unknown", "LO"};
  if (!entry || entry->vrCount == 0) return {"Unknown", "UN"};
  // The first of several VRs is taken, for example US for a US-or-SS entry.
  return {entry->keyword, entry->vrList[0]};
}

std::string_view tagVM(tagNumber tag) {
  const auto entry = lookupTag(tag);
  if (!entry) return "unknown";
  return entry->vm;
}

}  // namespace dicomcore
