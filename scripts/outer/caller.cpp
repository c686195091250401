// Uses the engine through its public header alone: a valid rule passes, a bad tag is refused, and
// a JPEG 2000 file given as the argument shows its first frame through the decoder library that
// this project's build made of the added tree.
#include <cstdio>

#include "dicomcore/dicomcore.h"

int main(int argc, char** argv) {
  dicomcore::Rule rule;
  rule.ID = "r";
  rule.Enabled = true;
  rule.TargetTag = "00100010";
  rule.Action = "set";
  rule.Value = "DOE^JOHN";
  rule.MissingBehavior = "add";
  if (auto error = dicomcore::Validate(rule)) {
    std::fprintf(stderr, "valid rule refused: %s\n", error->message.c_str());
    return 1;
  }
  rule.TargetTag = "0010001";
  if (!dicomcore::Validate(rule)) {
    std::fprintf(stderr, "a seven-digit tag was accepted\n");
    return 1;
  }
  if (argc > 1) {
    const auto raster = dicomcore::PreviewImageFile(argv[1]);
    if (!raster) {
      std::fprintf(stderr, "%s: %s\n", argv[1], raster.error().message.c_str());
      return 1;
    }
    if (raster->Width <= 0 || raster->Height <= 0 || raster->Pixels.empty()) {
      std::fprintf(stderr, "%s: an empty first frame\n", argv[1]);
      return 1;
    }
  }
  return dicomcore::Engine::New() ? 0 : 1;
}
