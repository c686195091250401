// The engine's in-memory form of one Part 10 file: its 132-byte prefix and its top-level elements,
// each kept as its exact encoded bytes, so that a file can be written back byte for byte.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dicomcore/dicomcore.h"
#include "dictionary.h"
#include "failure.h"
#include "selvane_base/text_trim.h"

namespace dicomcore {

// A file's bytes, shared by the document whose elements point into them.
using sharedBytes = std::shared_ptr<const std::string>;

struct element {
  tagNumber tag = 0;
  std::string vr;          // the file's two VR bytes (explicit), or the dictionary VR
  std::string_view raw;    // header and value
  std::string_view value;  // raw without its header
  // Set for elements the engine made itself; raw and value then point into it.
  std::shared_ptr<const std::string> owned;
};

// Makes an element that owns its encoding; valueOffset is where the value starts in it.
element ownedElement(tagNumber tag, std::string vr, std::string encoding, std::size_t valueOffset);
// An element read in place: bytes[start, end), its value from valueOffset on.
element viewedElement(std::string_view bytes, tagNumber tag, std::string vr, std::uint64_t start,
                      std::uint64_t valueOffset, std::uint64_t end);

struct document {
  std::string prefix;             // preamble and "DICM"
  std::vector<element> elements;  // top level, file order as read
  bool implicit = false;
  std::string syntax;
  std::string charset;
  sharedBytes source;  // keeps the viewed bytes alive

  // First element with the tag, in list order.
  const element* find(tagNumber tag) const;
  // Text value (text VRs only) without trailing blanks and NULs; empty otherwise.
  std::string value(tagNumber tag) const;
  std::optional<std::string_view> rawValue(tagNumber tag) const;
  Result<std::uint16_t> unsignedShort(tagNumber tag) const;

  // Sorts the elements (the meta group first, then the data set in tag order), recomputes group
  // lengths (groups 0003 and above) and writes the file.
  Result<std::string> bytes();
};

struct headerInfo {
  std::string vr;
  std::uint64_t valueOffset = 0;
  std::uint32_t length = 0;  // 0xFFFFFFFF: undefined
};

constexpr std::uint32_t undefinedLength = 0xFFFFFFFFu;
constexpr std::uint64_t maxFileSize = 536870912;  // 512 MiB

Result<headerInfo> header(std::string_view bytes, std::uint64_t offset, bool implicit);
// Whether what lies inside an undefined-length value is read implicitly: everywhere in an implicit
// walk, and inside an undefined-length UN whatever the file's encoding (the standard encodes such a
// UN as a sequence in Implicit VR Little Endian). Items and delimiters never switch.
bool implicitContents(bool implicit, tagNumber tag, std::string_view vr, std::uint32_t length);
Result<std::uint64_t> skipUndefined(std::string_view bytes, std::uint64_t start, bool implicit, tagNumber endTag,
                                    int depth);

struct readResult {
  sharedBytes bytes;  // present whenever the file could be read
  Result<document> doc = fail("");
};
readResult readDocument(const std::string& path);
// The reader's message for a file that could not be opened or read, with the system's reason;
// EINVAL and EFBIG (not a regular file, over the limit, as readWhole answers) give the size message.
Error readerError(int err);
// The same, reading into `reuse` when no document still points into it (else into a new buffer that
// `reuse` then holds), so that a batch maps its read buffer once.
readResult readDocument(const std::string& path, std::shared_ptr<std::string>& reuse);
Result<document> parseDocument(const sharedBytes& bytes);

bool supportedSyntax(std::string_view uid);
bool encapsulatedSyntax(std::string_view uid);

using selvane::base::trimTrailingBlanksAndNuls;

inline std::string str(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// The whole encoding of one element; "标签值过长" when an 8-byte header cannot hold the length.
Result<std::string> encodeElement(tagNumber tag, std::string_view vr, std::string_view value, bool implicit);

}  // namespace dicomcore
