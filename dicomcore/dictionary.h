// Tag notation, the two VR classes and the standard data dictionary answers of the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dicomcore {

using tagNumber = std::uint32_t;

constexpr std::uint16_t tagGroup(tagNumber tag) { return static_cast<std::uint16_t>(tag >> 16); }
constexpr std::uint16_t tagElement(tagNumber tag) { return static_cast<std::uint16_t>(tag & 0xFFFFu); }
constexpr tagNumber makeTag(std::uint16_t group, std::uint16_t element) {
  return (static_cast<tagNumber>(group) << 16) | element;
}

// "%08X": eight upper-case hexadecimal digits, group then element.
std::string tagText(tagNumber tag);

// Accepts eight hexadecimal digits once every "(", ")", "," and blank is removed.
// The second kind of failure carries a text that callers replace with their own.
std::expected<tagNumber, std::string> parseTag(std::string_view text);

bool textVR(std::string_view vr);
bool longVR(std::string_view vr);

// One dictionary entry; every view points into static storage.
struct dictionaryEntry {
  std::string_view keyword;
  std::string_view vm;
  std::string_view dcmtkVR;  // DCMTK's own code, such as "xs" for US or SS
  std::array<std::string_view, 3> vrList{};
  std::size_t vrCount = 0;

  std::span<const std::string_view> vrs() const { return {vrList.data(), vrCount}; }
};

// The entry of a tag, or nothing when the dictionary has none. An even group's (gggg,0000)
// without an entry of its own is answered as the generic group length.
std::optional<dictionaryEntry> lookupTag(tagNumber tag);

struct tagInfoAnswer {
  std::string_view keyword;
  std::string_view vr;
};

// (gggg,0010)-(gggg,00FF) of a private group (odd, above 0007, not FFFF): the elements that
// reserve a block of the group for a creator's name.
bool privateCreatorTag(tagNumber tag);

// Keyword and first VR; ("Unknown", "UN") without an entry or without a VR, except a private
// creator, which the standard makes LO though the dictionary lists none: ("Unknown", "LO").
tagInfoAnswer tagInfo(tagNumber tag);

// The VM text; "unknown" without an entry.
std::string_view tagVM(tagNumber tag);

// Calls fn(groupLo, groupHi, groupRestriction, elementLo, elementHi, elementRestriction, entry)
// for every row of the table; restrictions are 'e' (even), 'o' (odd) or 'u' (any).
template <class F>
void forEachDictionaryRow(F&& fn);

namespace detail {
struct dictionaryRow {
  std::uint16_t groupLo, groupHi;
  char groupRestriction;
  std::uint16_t elementLo, elementHi;
  char elementRestriction;
  const char* keyword;
  const char* vm;
  const char* dcmtkVR;
  std::size_t vrCount;
  const char* vrs[3];
};
std::span<const dictionaryRow> dictionaryRows();
dictionaryEntry entryOf(const dictionaryRow& row);
}  // namespace detail

template <class F>
void forEachDictionaryRow(F&& fn) {
  for (const auto& row : detail::dictionaryRows()) {
    fn(row.groupLo, row.groupHi, row.groupRestriction, row.elementLo, row.elementHi, row.elementRestriction,
       detail::entryOf(row));
  }
}

}  // namespace dicomcore
