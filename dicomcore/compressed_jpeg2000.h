// The JPEG 2000 bridge: checks that a file is a monochrome image the decoder library handles,
// finds its first codestream through the offset tables and decodes it through libj2kbridge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compressed.h"
#include "jpeg2000_loader.h"

namespace dicomcore {

struct jpeg2000Layout {
  std::uint32_t rows = 0, columns = 0, samplesPerPixel = 0, bitsAllocated = 0, bitsStored = 0, highBit = 0,
                pixelRepresentation = 0;
  std::string photometric;
};

// Decodes one codestream into native layout; the engine's is decodeJPEG2000Frame.
using jpeg2000FrameDecoder = std::function<Result<std::string>(std::string_view codestream, const jpeg2000Layout&)>;

Result<document> decodedJPEG2000PreviewDocument(const document& doc, const jpeg2000FrameDecoder& decodeFrame);
Result<jpeg2000Layout> jpeg2000DocumentLayout(const document* doc);
Result<frameBytes> firstJPEG2000Frame(std::string_view offsetTable, const std::vector<std::string_view>& fragments,
                                      const previewMetadataSet& metadata, std::uint64_t frames,
                                      const plannerLimits& limits);

// Loads the library once per process, then runs it.
Result<std::string> decodeJPEG2000Frame(std::string_view codestream, const jpeg2000Layout& layout);
// The photometric interpretation is not passed to the library.
Result<std::string> runJPEG2000Decoder(jpeg2000NativeCall call, std::string_view codestream,
                                       const jpeg2000Layout& layout);

}  // namespace dicomcore
