// One-time, process-wide set-up of DCMTK before any parse: logging off, parser flags, and its
// global dictionary filled from the engine's own table so that both always agree.
#pragma once

namespace dicomcore {

// Safe to call from any thread, any number of times; the work happens once.
void prepareDcmtk();

}  // namespace dicomcore
