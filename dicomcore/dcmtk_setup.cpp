#include "dcmtk_setup.h"

#include <mutex>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcobject.h>
#include <dcmtk/dcmdata/dcvr.h>
#include <dcmtk/oflog/oflog.h>

#include "dictionary.h"

namespace dicomcore {

namespace {

DcmDictRangeRestriction restrictionOf(char r) {
  if (r == 'o') return DcmDictRange_Odd;
  if (r == 'e') return DcmDictRange_Even;
  return DcmDictRange_Unspecified;
}

void fillDictionary() {
  DcmDataDictionary& dict = dcmDataDict.wrlock();
  // Whatever DCMTK loaded on its own (DCMDICTPATH, the default file) is dropped.
  dict.clear();
  forEachDictionaryRow([&](std::uint16_t gLo, std::uint16_t gHi, char gR, std::uint16_t eLo, std::uint16_t eHi, char eR,
                           const dictionaryEntry& entry) {
    const std::string keyword(entry.keyword);
    const std::string code(entry.dcmtkVR);
    auto* e = new DcmDictEntry(gLo, eLo, gHi, eHi, DcmVR(code.c_str()), keyword.c_str(), 1, DcmVariableVM, "DICOM",
                               OFTrue, nullptr);
    e->setGroupRangeRestriction(gLo == gHi ? DcmDictRange_Unspecified : restrictionOf(gR));
    e->setElementRangeRestriction(eLo == eHi ? DcmDictRange_Unspecified : restrictionOf(eR));
    dict.addEntry(e);
  });
  // The private creators, LO for the parser as for the engine's implicit reading (see tagInfo).
  auto* creators =
      new DcmDictEntry(0x0009, 0x0010, 0xFFFD, 0x00FF, DcmVR(EVR_LO), "PrivateCreator", 1, 1, "DICOM", OFTrue, nullptr);
  creators->setGroupRangeRestriction(DcmDictRange_Odd);
  creators->setElementRangeRestriction(DcmDictRange_Unspecified);
  dict.addEntry(creators);
  // clear() left DCMTK believing no dictionary is loaded, which DicomImage refuses; loading an
  // empty file marks it loaded without adding anything.
  dict.loadDictionary("/dev/null", OFFalse);
  dcmDataDict.wrunlock();
}

}  // namespace

void prepareDcmtk() {
  static std::once_flag once;
  std::call_once(once, [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    // The gate must report faults, not mend them silently.
    dcmEnableAutomaticInputDataCorrection.set(OFFalse);
    dcmIgnoreParsingErrors.set(OFFalse);
    // Every flag the gate's answer depends on is fixed here, whatever its default: odd lengths
    // and unknown VR bytes are legal input; the file's own VRs and lengths are taken as they stand.
    dcmAcceptOddAttributeLength.set(OFTrue);
    dcmAcceptUnexpectedImplicitEncoding.set(OFFalse);
    dcmPreferVRFromDataDictionary.set(OFFalse);
    dcmReadImplPrivAttribMaxLengthAsSQ.set(OFFalse);
    dcmIgnoreFileMetaInformationGroupLength.set(OFFalse);
    dcmReplaceWrongDelimitationItem.set(OFFalse);
    dcmConvertUndefinedLengthOBOWtoSQ.set(OFFalse);
    dcmUseExplLengthPixDataForEncTS.set(OFFalse);
    dcmEnableUnknownVRConversion.set(OFFalse);
    dcmStopParsingAfterElement.set(DCM_UndefinedTagKey);
    fillDictionary();
  });
}

}  // namespace dicomcore
