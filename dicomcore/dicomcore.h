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

// A first-frame preview: row-major, no padding between rows; Channels 1 is grey (0 black),
// 4 is R, G, B, A with A always 255. Pixels that are not drawn stay 0.
struct PreviewRaster {
  int Width = 0, Height = 0, Channels = 1;
  std::vector<std::uint8_t> Pixels;
};

// Renders the first frame of a DICOM file as an 8-bit grey or RGBA raster for a quick look.
Result<PreviewRaster> PreviewImageFile(const std::string& path);

}  // namespace dicomcore
