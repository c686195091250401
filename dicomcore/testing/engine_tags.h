// The tags the engine names, for the tests outside the engine: their include paths reach this
// folder but not the engine's own headers.
#pragma once

#include "../tags.h"  // IWYU pragma: export
