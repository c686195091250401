// The workspace's own records of the engine's batch answers (scan, tag table, preview, execution)
// and decodeModel, which reads them straight from the engine's trees: values and paths stay bytes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workspace/engine_types.h"

namespace selvane {

struct workspaceFile {
  std::string ID, Path, FileName, RelativePath;
  std::int64_t Size = 0;
  bool Valid = false;
  std::string Status, Error, Modality, PatientName, PatientID, SeriesDescription;
  std::map<std::string, std::string> Tags;
};

struct workspaceScan {
  std::string ScanID;
  std::vector<std::string> Sources;
  std::int64_t Total = 0, Valid = 0, Unreadable = 0, WarningCount = 0, Studies = 0, Series = 0;
  std::vector<workspaceFile> Files;
  std::vector<std::string> Warnings;
};

struct workspaceTag {
  std::string Tag, Keyword, Name, VR;
  bool Editable = false;
  std::string Sample;
};

struct workspaceChange {
  std::string ID, FileID, FileName, Tag, Keyword;
  std::optional<std::string> Before, After;  // absent: the element was missing or removed
  std::string Status;
};

struct workspacePreview {
  std::int64_t ChangedFiles = 0, SkippedFiles = 0, FailedFiles = 0, ChangeCount = 0;
  std::vector<workspaceChange> Changes;
  std::vector<std::string> Warnings;
};

struct workspaceOutputFile {
  std::string FileID, RelativePath, OutputPath;
};

struct workspaceFailure {
  std::string FileName, Reason;
};

struct workspaceResult {
  std::string OutputDir;
  std::int64_t Succeeded = 0, Skipped = 0, Failed = 0;
  bool Cancelled = false;
  double ElapsedMS = 0;
  std::int64_t PixelDataVerified = 0;
  bool SourceIntegrityVerified = false;
  std::string ReportPath;
  std::vector<std::string> Warnings;
  std::vector<workspaceOutputFile> Files;
  std::vector<workspaceFailure> Failures;
};

// Reads the tree into the target. Keys without a field are ignored; a missing key or a null leaves
// the field at zero; a value of the wrong type (a non-whole number where an integer is due) is an
// error. The target is left at zero on an error.
std::optional<Error> decodeModel(const Tree& source, workspaceScan& target);
std::optional<Error> decodeModel(const Tree& source, std::vector<workspaceTag>& target);
std::optional<Error> decodeModel(const Tree& source, workspacePreview& target);
std::optional<Error> decodeModel(const Tree& source, workspaceResult& target);

}  // namespace selvane
