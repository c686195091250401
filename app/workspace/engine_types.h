// The engine's value types that the workspace holds (rules, tag listings, rasters, single-file
// snapshots and saves), by the engine's own names.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

// The one way of answering an error from a function that returns a Result.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace selvane
