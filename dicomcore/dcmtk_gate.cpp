#include "dcmtk_gate.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "dcmtk_setup.h"
#include "dcmtk_stream.h"
#include "failure.h"

namespace dicomcore {

namespace {

// Values longer than this stay in the caller's buffer: DCMTK only records where they are.
constexpr Uint32 deferLength = 4096;

std::unexpected<Error> refused() { return fail("DICOM 标准解析未通过，拒绝修改"); }

}  // namespace

Result<void> validityGate(std::string_view bytes, gateCounters* counters) {
  prepareDcmtk();
  memoryInputStream in(bytes, counters);
  if (!in.good()) return refused();
  DcmFileFormat file;
  file.transferInit();
  const OFCondition status = file.read(in, EXS_Unknown, EGL_noChange, deferLength);
  file.transferEnd();
  if (status.bad() || !in.eos()) return refused();
  return {};
}

}  // namespace dicomcore
