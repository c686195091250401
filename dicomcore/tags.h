// The tags the engine names in its code, each defined once.
#pragma once

#include "dictionary.h"

namespace dicomcore {

// Items and delimiters of sequences and encapsulated pixel data.
constexpr tagNumber itemTag = 0xFFFEE000;
// Item Delimitation and Sequence Delimitation share group FFFE with the item tag; they close an
// item or a sequence whose length is undefined.
constexpr tagNumber itemDelimitationTag = 0xFFFEE00D;
constexpr tagNumber sequenceDelimitationTag = 0xFFFEE0DD;

// Each value packs the group in its upper 16 bits and the element in its lower 16, so 0x00020010
// is (0002,0010), part of the file meta information read before the data set.
constexpr tagNumber transferSyntaxTag = 0x00020010;
constexpr tagNumber charsetTag = 0x00080005;  // Specific Character Set

// Image Pixel and its neighbours.
constexpr tagNumber samplesTag = 0x00280002;
constexpr tagNumber photometricTag = 0x00280004;
constexpr tagNumber planarTag = 0x00280006;
constexpr tagNumber framesTag = 0x00280008;
constexpr tagNumber rowsTag = 0x00280010;
constexpr tagNumber columnsTag = 0x00280011;
// Bits Allocated, Bits Stored, High Bit and Pixel Representation together tell where each sample
// sits in its container and whether it is signed.
constexpr tagNumber bitsAllocatedTag = 0x00280100;
constexpr tagNumber bitsStoredTag = 0x00280101;
constexpr tagNumber highBitTag = 0x00280102;
constexpr tagNumber pixelRepresentationTag = 0x00280103;
constexpr tagNumber paddingValueTag = 0x00280120;
constexpr tagNumber paddingLimitTag = 0x00280121;
constexpr tagNumber windowCenterTag = 0x00281050;
constexpr tagNumber windowWidthTag = 0x00281051;
// The output value is stored value times slope plus intercept: with slope 1 and intercept -1024, a
// stored 1024 gives 0.
constexpr tagNumber rescaleInterceptTag = 0x00281052;
constexpr tagNumber rescaleSlopeTag = 0x00281053;
constexpr tagNumber voiFunctionTag = 0x00281056;
constexpr tagNumber lutDescriptorTag = 0x00283002;
constexpr tagNumber presentationShapeTag = 0x20500020;

constexpr tagNumber extendedOffsetTableTag = 0x7FE00001;
constexpr tagNumber extendedOffsetLengthsTag = 0x7FE00002;
// Float and double pixel data carry the pixels in place of the integer Pixel Data element.
constexpr tagNumber floatPixelDataTag = 0x7FE00008;
constexpr tagNumber doublePixelDataTag = 0x7FE00009;
constexpr tagNumber pixelDataTag = 0x7FE00010;

}  // namespace dicomcore
