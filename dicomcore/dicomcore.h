// The DICOM engine's public interface: the one header that the workspace and other callers include.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dicomcore {

struct Error {
  std::string message;  // the user's message, as it stands
};
template <class T>
using Result = std::expected<T, Error>;
using Tree = nlohmann::ordered_json;  // result trees; CommonTags answers a list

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

}  // namespace dicomcore
