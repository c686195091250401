// Compressed first frames: the fragments of encapsulated pixel data, the frame planner, and the
// codec registry (RLE of our own, JPEG through DCMTK's IJG decompressors, JPEG-LS through CharLS)
// that turn the first frame into native layout for the renderers. The frame finder and each codec
// have a file of their own: compressed_frames, compressed_rle, compressed_jpeg, compressed_jpegls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dicomcore/dicomcore.h"
#include "dictionary.h"
#include "document.h"

namespace dicomcore {

constexpr std::uint64_t maxCompressedFrameBytes = 134217728;
constexpr std::uint64_t maxPreviewFrames = 100000;

constexpr const char* compressedInternalFailure = "压缩图像解析失败；仍可查看 Tag，文件未被修改";
constexpr const char* compressedDecodeMismatch = "压缩图像解码未通过：像素编码或图像结构不匹配；仍可查看和修改 Tag";

// The basic offset table and the fragments of an encapsulated value, each without its item
// header; both refer into the value's bytes.
struct pixelFragmentList {
  std::string_view offsetTable;
  std::vector<std::string_view> fragments;
};
Result<pixelFragmentList> pixelFragments(std::string_view value);

// The image-pixel attributes a codec needs, copied out of the document with their dictionary VR.
struct metadataElement {
  tagNumber tag = 0;
  std::string vr;
  std::string value;
};
struct previewMetadataSet {
  std::vector<metadataElement> elements;

  const metadataElement* find(tagNumber tag) const;
  void put(tagNumber tag, std::string vr, std::string value);
  void remove(tagNumber tag);
  // The value as a little-endian 16-bit number when it is exactly two bytes long.
  std::optional<std::uint16_t> unsignedShort(tagNumber tag) const;
  // The value as text without trailing blanks and NULs.
  std::string text(tagNumber tag) const;
};
previewMetadataSet previewMetadata(const document& doc);

// Decimal Number of Frames from 1 to 100,000; empty text counts as one frame.
std::optional<std::uint64_t> previewFrameCount(std::string_view text);

// ---- Frame planner ----

enum class bitstreamFamily { jpeg, jpegLS };

struct plannerLimits {
  std::uint64_t maxFrameBytes = 1ull << 32;  // tightened by every caller
  std::uint64_t maxFrames = maxPreviewFrames;
};

// The bytes of one frame: a view of its only fragment, or its fragments joined.
struct frameBytes {
  std::string_view single;
  std::shared_ptr<const std::string> joined;
  std::string_view view() const { return joined ? std::string_view(*joined) : single; }
};

// Which fragments make up each frame; fragments stay where they lie.
struct framePlan {
  std::vector<std::string_view> fragments;
  std::vector<std::size_t> firstFragment;  // one entry per frame, ascending
  std::vector<std::uint64_t> frameLength;  // the frame's bytes (an extended table may cut a fragment)
  std::uint64_t maxFrameBytes = 0;

  std::size_t frames() const { return firstFragment.size(); }
  Result<frameBytes> frame(std::size_t index) const;
};

// The offset tables as numbers: the basic table 4 bytes per entry; the extended pair, when either
// is present, both present with 8 bytes per frame each.
struct offsetTables {
  std::vector<std::uint32_t> basic;
  std::vector<std::uint64_t> extended;
  std::vector<std::uint64_t> extendedLengths;
};
Result<offsetTables> readOffsetTables(std::string_view basic, const previewMetadataSet& metadata, std::uint64_t frames);

// The extended offset table pair must hold 8 bytes per frame each; the basic table 4 per frame.
// Without any table, one frame takes every fragment, as many fragments as frames take one each,
// and otherwise every fragment that opens with a start-of-image marker begins a frame.
Result<framePlan> planFrames(std::string_view offsetTable, const std::vector<std::string_view>& fragments,
                             const previewMetadataSet& metadata, std::uint64_t frames, bitstreamFamily family,
                             const plannerLimits& limits);

// ---- Codecs ----

struct decodedImage {
  std::uint32_t rows = 0;
  std::uint32_t columns = 0;
  std::vector<std::string> frames;
};

// The native layout of one decoded frame, shared by the codecs.
struct nativeLayout {
  std::uint32_t rows = 0, columns = 0, samples = 1, bitsAllocated = 0, planar = 0;
  bool isSigned = false;
  std::string photometric;

  std::uint32_t bytesPerSample() const { return bitsAllocated / 8; }
  std::uint64_t pixels() const { return std::uint64_t{rows} * columns; }
  std::uint64_t frameBytes() const { return pixels() * samples * bytesPerSample(); }
};

// The attributes the codecs rely on; anything they cannot describe is a mismatch.
Result<nativeLayout> layoutOf(const previewMetadataSet& md, std::uint32_t maxBytesPerSample);
// Turns a pixel-interleaved decoder output of `width` bytes per sample into the layout the file
// declares: words widened to Bits Allocated, little-endian, colour by plane when asked.
std::string toNative(std::string decoded, std::uint32_t width, bool interleaved, const nativeLayout& l);
decodedImage singleFrame(const nativeLayout& l, std::string frame);

// One frame of one bitstream, with the attributes that describe its native layout.
struct codecInput {
  std::string_view fragment;
  bool encapsulated = true;
  const previewMetadataSet* metadata = nullptr;
};

using codecDecoder = std::function<Result<decodedImage>(const codecInput&)>;

class codecRegistry {
 public:
  static Result<codecRegistry> builtIn();
  const codecDecoder* lookup(std::string_view syntax) const;

 private:
  std::map<std::string, codecDecoder, std::less<>> codecs_;
};

// The three codecs, usable alone (tests, benchmarks).
Result<decodedImage> decodeRLEFrame(const codecInput& input);
Result<decodedImage> decodeJPEGFrame(const codecInput& input);
Result<decodedImage> decodeJPEGLSFrame(const codecInput& input);

// A copy of the element whose value is `value`; its raw bytes stay valid.
element withValue(const element& e, std::shared_ptr<const std::string> value);

// The first frame of an encapsulated document in native layout, in a copy that shares the
// input's bytes; for rendering only, never written.
Result<document> decodedPreviewDocument(const document& doc);

}  // namespace dicomcore
