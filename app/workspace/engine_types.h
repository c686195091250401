// The engine's value types that the workspace holds (rules, tag listings, rasters, single-file
// snapshots and saves). Those the engine's public header does not declare yet are declared here
// with the engine's declarations; each then becomes a `using` of the engine's own type.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dicomcore/dicomcore.h"

namespace selvane {

using dicomcore::Error;
using dicomcore::Result;
using dicomcore::Tree;
using dicomcore::Rule;
using dicomcore::JobRequest;
using dicomcore::TagPreview;
using dicomcore::TagValue;
using dicomcore::PreviewRaster;

struct SingleFileEditField {
  std::string Tag, Keyword, VR, VM, Value;
  bool Editable = false;
  std::string ReadOnlyReason;
};
struct SingleFileEditSnapshot {
  std::string Path, SourceHash;
  std::vector<SingleFileEditField> Fields;
  std::string charset;
};
struct SingleFileSaveRequest {
  std::string SourcePath, SourceHash;
  std::map<std::string, std::string> Values;
  std::string DestinationPath;
  bool OverwriteSource = false;
};
struct SingleFileSaveResult {
  std::string Path, BackupPath;
  std::int64_t ChangedTags = 0;
  std::optional<TagPreview> Preview;
};

}  // namespace selvane
