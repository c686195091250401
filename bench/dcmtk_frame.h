// DCMTK's own first-frame decompression of a file, for comparison with ours in the benchmarks.
#pragma once

#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>

namespace dcmtkbench {

// Holds a loaded file and decodes its first frame on each call.
class firstFrame {
 public:
  explicit firstFrame(const std::string& path) { ok_ = file_.loadFile(path.c_str()).good(); }
  bool ok() const { return ok_; }
  // Answers the decoded size, or 0 on failure.
  std::size_t decode() {
    DcmDataset* data = file_.getDataset();
    DcmElement* element = nullptr;
    if (data->findAndGetElement(DCM_PixelData, element).bad() || element == nullptr) return 0;
    auto* pixels = static_cast<DcmPixelData*>(element);
    Uint32 size = 0;
    if (pixels->getUncompressedFrameSize(data, size).bad()) return 0;
    buffer_.resize(size);
    Uint32 start = 0;
    OFString colourModel;
    if (pixels->getUncompressedFrame(data, 0, start, buffer_.data(), size, colourModel, nullptr).bad()) return 0;
    return size;
  }

 private:
  DcmFileFormat file_;
  std::vector<Uint8> buffer_;
  bool ok_ = false;
};

}  // namespace dcmtkbench
