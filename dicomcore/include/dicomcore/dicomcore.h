// The DICOM engine's public interface: the one header that the workspace and other callers include.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dicomcore {

struct Error {
  std::string message;  // the user's message, as it stands
};
template <class T>
using Result = std::expected<T, Error>;
using Tree = nlohmann::ordered_json;  // result trees; CommonTags answers a list

// One edit of one top-level tag. An absent optional text differs from the empty one.
struct Rule {
  std::string ID;
  bool Enabled = false;
  std::string TargetTag, TargetKeyword, Action;
  std::optional<std::string> Value, SecondaryValue, SourceTag, Search, Replace;
  bool Regex = false;
  std::optional<std::string> VR;
  nlohmann::ordered_json Condition;
  std::string MissingBehavior;
};

// One batch request; its encoding ties an execution to its preview.
struct JobRequest {
  std::string ScanID;
  std::vector<std::string> Sources;
  std::vector<Rule> Rules;
  std::string OutputDir;
  bool PreserveStructure = false;
  std::string ConflictStrategy;
};

// Every key is written, in a fixed order; an absent optional is written as null. Reading takes an
// absent key or null as absent (or the default) and throws nlohmann's type_error on a value of the
// wrong type: across the interface use the functions below, which answer an Error instead.
// decode* takes a JSON value, parse* its text.
void to_json(Tree& j, const Rule& rule);
void from_json(const Tree& j, Rule& rule);
void to_json(Tree& j, const JobRequest& request);
void from_json(const Tree& j, JobRequest& request);

Result<Rule> decodeRule(const Tree& j);
Result<Rule> parseRule(std::string_view json);
Result<JobRequest> decodeJobRequest(const Tree& j);
Result<JobRequest> parseJobRequest(std::string_view json);

// Nothing when the rule may be stored and applied; else the first fault found.
std::optional<Error> Validate(const Rule& rule);

// The tag listing of one file: every element, nested items included.
struct TagValue {
  std::string Path, Tag, Keyword, VR, Value;
  int Depth = 0;
  bool Truncated = false;
};
struct TagPreview {
  std::string Path, FileName;
  std::vector<TagValue> Rows;
};

Result<TagPreview> InspectFile(const std::string& path);

// A first-frame preview: row-major, no padding between rows; Channels 1 is grey (0 black),
// 4 is R, G, B, A with A always 255. Pixels that are not drawn stay 0.
struct PreviewRaster {
  int Width = 0, Height = 0, Channels = 1;
  std::vector<std::uint8_t> Pixels;
};

// Renders the first frame of a DICOM file as an 8-bit grey or RGBA raster for a quick look.
Result<PreviewRaster> PreviewImageFile(const std::string& path);

// The single-file editor's view of one opened file: every top-level element with its display value
// and whether, and if not why, it may be edited.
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
// Values maps a tag in any accepted notation to its new value; an empty DestinationPath with
// OverwriteSource saves in place.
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
// Either or both: a result with an error means the file was committed but its check afterwards failed.
struct SingleFileSaveOutcome {
  std::optional<SingleFileSaveResult> result;
  std::optional<Error> error;
};

Result<SingleFileEditSnapshot> OpenSingleFileEdit(const std::string& path);
// Cheap enough for every keystroke. A default-made snapshot stands for "no file opened".
std::optional<Error> ValidateSingleFileValue(const SingleFileEditSnapshot& snapshot, const std::string& tag,
                                             const std::string& value);
// Serialised by one process-wide lock; never replaces a file it has not verified and backed up.
SingleFileSaveOutcome SaveSingleFile(const SingleFileSaveRequest& request);

struct session;
struct approval;

// The one stateful object: the current scan session and the stored preview approval, behind one
// lock held for the whole of every operation.
class Engine {
 public:
  static std::unique_ptr<Engine> New();
  Result<Tree> Scan(const std::vector<std::string>& paths, bool recursive);
  Result<Tree> CommonTags(const std::string& scanID, const std::string& query);
  // Nothing is written by a preview; on success the engine holds its approval.
  Result<Tree> Preview(const JobRequest& request);
  // Consumes the approval whatever the outcome; once writing has begun the answer is a tree.
  Result<Tree> Execute(const JobRequest& request);
  void InvalidatePreview();

 private:
  Engine() = default;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<session>> sessions_;
  std::shared_ptr<approval> approved_;
};

}  // namespace dicomcore
