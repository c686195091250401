// Linked into the installed program only: it takes its decoder library from lib/selvane beside its
// bin folder and knows no build tree. This definition stands in for the engine's build-tree copy,
// whose path the linker then never takes from the engine's library.
#include <string>

namespace dicomcore {

std::string jpeg2000BuildCopy();
std::string jpeg2000BuildCopy() { return {}; }

}  // namespace dicomcore
