// The tags the engine names in its code, each defined once.
#pragma once

#include "dictionary.h"

namespace dicomcore {

// Items and delimiters of sequences and encapsulated pixel data.
constexpr tag_t itemTag = 0xFFFEE000;
constexpr tag_t itemDelimitationTag = 0xFFFEE00D;
constexpr tag_t sequenceDelimitationTag = 0xFFFEE0DD;

constexpr tag_t transferSyntaxTag = 0x00020010;
constexpr tag_t charsetTag = 0x00080005;  // Specific Character Set

// Image Pixel and its neighbours.
constexpr tag_t samplesTag = 0x00280002;
constexpr tag_t photometricTag = 0x00280004;
constexpr tag_t planarTag = 0x00280006;
constexpr tag_t framesTag = 0x00280008;
constexpr tag_t rowsTag = 0x00280010;
constexpr tag_t columnsTag = 0x00280011;
constexpr tag_t bitsAllocatedTag = 0x00280100;
constexpr tag_t bitsStoredTag = 0x00280101;
constexpr tag_t highBitTag = 0x00280102;
constexpr tag_t pixelRepresentationTag = 0x00280103;
constexpr tag_t paddingValueTag = 0x00280120;
constexpr tag_t paddingLimitTag = 0x00280121;
constexpr tag_t windowCenterTag = 0x00281050;
constexpr tag_t windowWidthTag = 0x00281051;
constexpr tag_t rescaleInterceptTag = 0x00281052;
constexpr tag_t rescaleSlopeTag = 0x00281053;
constexpr tag_t voiFunctionTag = 0x00281056;
constexpr tag_t lutDescriptorTag = 0x00283002;
constexpr tag_t presentationShapeTag = 0x20500020;

constexpr tag_t extendedOffsetTableTag = 0x7FE00001;
constexpr tag_t extendedOffsetLengthsTag = 0x7FE00002;
constexpr tag_t floatPixelDataTag = 0x7FE00008;
constexpr tag_t doublePixelDataTag = 0x7FE00009;
constexpr tag_t pixelDataTag = 0x7FE00010;

}  // namespace dicomcore
