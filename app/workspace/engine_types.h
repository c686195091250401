// The engine's value types that the workspace holds (rules, tag listings, rasters, single-file
// snapshots and saves), by the engine's own names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dicomcore/dicomcore.h"

namespace selvane {

using dicomcore::Error;
using dicomcore::JobRequest;
using dicomcore::PreviewRaster;
using dicomcore::Result;
using dicomcore::Rule;
using dicomcore::TagPreview;
using dicomcore::TagValue;
using dicomcore::Tree;

using dicomcore::SingleFileEditField;
using dicomcore::SingleFileEditSnapshot;
using dicomcore::SingleFileSaveOutcome;
using dicomcore::SingleFileSaveRequest;
using dicomcore::SingleFileSaveResult;

}  // namespace selvane
