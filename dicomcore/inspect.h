// Tag inspection: every element of one file, nested items included, as flat display rows, built
// only where the engine's raw walk and DCMTK's parse of the same bytes agree.
#pragma once

#include <string_view>

#include "dicomcore/dicomcore.h"
#include "dictionary.h"

namespace dicomcore {

// The dictionary lists both US and SS for the tag.
bool ambiguousSignedVR(tagNumber tag);

// The listing of a whole file already in memory (from the "DICM" check on); InspectFile's path
// and file steps come before it. The preview's Path and FileName are left empty.
Result<TagPreview> inspectContent(std::string_view bytes);

}  // namespace dicomcore
