// The tags the application's test files write that the engine has no name for; the ones it names
// come with engine_tags.h (`dicomcore::rowsTag`, ...).
#pragma once

#include "engine_tags.h"  // IWYU pragma: export

namespace selvane::testing {

constexpr dicomcore::tagNumber imageTypeTag = 0x00080008;
constexpr dicomcore::tagNumber sopClassUIDTag = 0x00080016;
constexpr dicomcore::tagNumber sopInstanceUIDTag = 0x00080018;
constexpr dicomcore::tagNumber modalityTag = 0x00080060;
constexpr dicomcore::tagNumber institutionNameTag = 0x00080080;
constexpr dicomcore::tagNumber studyDescriptionTag = 0x00081030;
constexpr dicomcore::tagNumber seriesDescriptionTag = 0x0008103E;
constexpr dicomcore::tagNumber referencedStudySequenceTag = 0x00081110;
constexpr dicomcore::tagNumber referencedSOPClassUIDTag = 0x00081150;
constexpr dicomcore::tagNumber patientNameTag = 0x00100010;
constexpr dicomcore::tagNumber patientIDTag = 0x00100020;
constexpr dicomcore::tagNumber sliceThicknessTag = 0x00180050;
constexpr dicomcore::tagNumber studyInstanceUIDTag = 0x0020000D;
constexpr dicomcore::tagNumber seriesInstanceUIDTag = 0x0020000E;
constexpr dicomcore::tagNumber instanceNumberTag = 0x00200013;
constexpr dicomcore::tagNumber imageCommentsTag = 0x00204000;

}  // namespace selvane::testing
