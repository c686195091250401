// Checks of a text value against its VR and VM before the engine writes it, and the strict UTF-8
// test that every module shares.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "dicomcore/dicomcore.h"
#include "dictionary.h"

namespace dicomcore {

// True for well-formed UTF-8 only: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUTF8(std::string_view text);

// The number of code points of text that validUTF8 accepts.
std::size_t codePointCount(std::string_view text);

// vm is the dictionary's VM text ("1", "1-n", "2-2n", ...); n the number of values.
bool validVM(std::string_view vm, std::size_t n);

// vr is the tag's dictionary VR; the tag only selects the VM. Nothing when the value may be written.
std::optional<Error> validateValue(tagNumber tag, std::string_view vr, std::string_view value);

}  // namespace dicomcore
