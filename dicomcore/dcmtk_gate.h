// The validity gate: DCMTK's full Part 10 parser reads a file's bytes in memory, so that only files
// the toolkit also accepts are taken; large values are length-checked but never copied.
#pragma once

#include <string_view>

#include "dcmtk_stream.h"
#include "dicomcore/dicomcore.h"

namespace dicomcore {

// What the gate's stream handed to the parser; lets tests prove that big values were not copied.
using gateCounters = streamCounters;

// "DICOM 标准解析未通过，拒绝修改" when the toolkit reports any error or leaves bytes unread.
// Native Pixel Data is one deferred value; encapsulated fragments are deferred one by one, so their
// item structure is checked while their contents are skipped.
Result<void> validityGate(std::string_view bytes, gateCounters* counters = nullptr);

}  // namespace dicomcore
