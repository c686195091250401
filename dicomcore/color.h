// Colour first-frame preview: three-sample RGB and full-range YBR images as an RGBA raster.
#pragma once

#include "dicomcore/dicomcore.h"

namespace dicomcore {

struct document;

// The first frame of an "RGB" or "YBR_FULL" document, every sample scaled to 8 bits.
Result<PreviewRaster> renderColor(const document& doc);

}  // namespace dicomcore
