// The decoder library this build made, by its path in the build tree: the fallback of the programs
// run from the build tree. It is a file of its own so that the installed program, which defines
// jpeg2000BuildCopy itself, never links it, nor the path.
#include "jpeg2000_loader.h"

namespace dicomcore {

std::string jpeg2000BuildCopy() {
#ifdef SELVANE_J2KBRIDGE_BUILD_COPY
  return SELVANE_J2KBRIDGE_BUILD_COPY;
#else
  return {};
#endif
}

}  // namespace dicomcore
