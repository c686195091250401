#include "compressed_jpeg2000.h"

#include "document.h"
#include "failure.h"
#include "tags.h"

namespace dicomcore {

namespace {

constexpr const char* keepTagsSuffix = "；仍可查看和修改 Tag，导出保留原像素";

bool bitsSupported(const jpeg2000Layout& l) {
  return (l.bitsAllocated == 8 || l.bitsAllocated == 16) && l.bitsStored >= 1 && l.bitsStored <= l.bitsAllocated &&
         l.bitsStored - 1 <= l.highBit && l.highBit < l.bitsAllocated && l.pixelRepresentation <= 1;
}

bool sizeSupported(const jpeg2000Layout& l) {
  return l.rows >= 1 && l.rows <= 8192 && l.columns >= 1 && l.columns <= 8192 &&
         std::uint64_t{l.rows} * l.columns <= 16777216;
}

std::uint64_t frameBytesOf(const jpeg2000Layout& l) {
  return std::uint64_t{l.rows} * l.columns * (l.bitsAllocated / 8);
}

}  // namespace

Result<jpeg2000Layout> jpeg2000DocumentLayout(const document* doc) {
  if (doc == nullptr) return fail("JPEG 2000 图像结构无效；仍可查看和修改 Tag");
  constexpr tagNumber tags[] = {
      rowsTag, columnsTag, samplesTag, bitsAllocatedTag, bitsStoredTag, highBitTag, pixelRepresentationTag};
  std::uint32_t values[7] = {};
  for (std::size_t i = 0; i < 7; ++i) {
    const auto v = doc->unsignedShort(tags[i]);
    if (!v) return fail("JPEG 2000 图像结构标签缺失或无效；仍可查看和修改 Tag");
    values[i] = *v;
  }
  jpeg2000Layout l{values[0], values[1], values[2], values[3],
                   values[4], values[5], values[6], doc->value(photometricTag)};
  if (!sizeSupported(l)) return fail("图像尺寸超出快速预览范围；仍可查看和修改 Tag");
  if (l.samplesPerPixel != 1 || (l.photometric != "MONOCHROME1" && l.photometric != "MONOCHROME2")) {
    return fail("JPEG 2000 快速预览暂只支持 MONOCHROME 灰度图像；仍可查看和修改 Tag");
  }
  if (!bitsSupported(l)) return fail("JPEG 2000 像素位深或 High Bit 无效；仍可查看和修改 Tag");
  return l;
}

Result<frameBytes> firstJPEG2000Frame(std::string_view offsetTable, const std::vector<std::string_view>& fragments,
                                      const previewMetadataSet& metadata, std::uint64_t frames,
                                      const plannerLimits& limits) {
  if (frames < 1 || frames > maxPreviewFrames) return fail("JPEG 2000 帧数无效或超出快速预览范围");
  const auto tables = readOffsetTables(offsetTable, metadata, frames);
  if (!tables) return fail("JPEG 2000 偏移表无效；仍可查看和修改 Tag");
  static constexpr char oneFrameTable[4] = {0, 0, 0, 0};
  std::string_view basic = offsetTable;
  if (basic.empty() && tables->extended.empty()) {
    if (frames != 1) return fail("多帧 JPEG 2000 缺少可靠偏移表，暂不支持图像预览；仍可查看和修改 Tag");
    basic = std::string_view(oneFrameTable, 4);  // the frame starts at the first fragment and takes all
  }
  const auto plan = planFrames(basic, fragments, metadata, frames, bitstreamFamily::jpeg, limits);
  if (!plan) return fail("JPEG 2000 帧边界、偏移表或首帧大小无效；仍可查看和修改 Tag");
  auto frame = plan->frame(0);
  if (!frame) return fail("无法读取 JPEG 2000 图像首帧；仍可查看和修改 Tag");
  return std::move(*frame);
}

Result<document> decodedJPEG2000PreviewDocument(const document& doc, const jpeg2000FrameDecoder& decodeFrame) {
  const auto layout = jpeg2000DocumentLayout(&doc);
  if (!layout) return std::unexpected(layout.error());
  const auto frames = previewFrameCount(doc.value(framesTag));
  if (!frames) return fail("JPEG 2000 帧数无效或超出快速预览范围");
  for (const auto& e : doc.elements) {
    if ((e.tag == extendedOffsetTableTag || e.tag == extendedOffsetLengthsTag) && e.vr != "OV") {
      return fail("JPEG 2000 扩展偏移表格式无效；仍可查看和修改 Tag");
    }
  }
  const auto fragments = pixelFragments(doc.rawValue(pixelDataTag).value_or(std::string_view()));
  if (!fragments) return std::unexpected(fragments.error());
  plannerLimits limits;
  limits.maxFrameBytes = maxCompressedFrameBytes;
  const auto codestream =
      firstJPEG2000Frame(fragments->offsetTable, fragments->fragments, previewMetadata(doc), *frames, limits);
  if (!codestream) return std::unexpected(codestream.error());

  auto decoded = decodeFrame(codestream->view(), *layout);
  if (!decoded) return fail(decoded.error().message + keepTagsSuffix);
  if (decoded->size() != frameBytesOf(*layout)) {
    return fail("JPEG 2000 解码像素长度与图像结构不匹配；仍可查看和修改 Tag");
  }
  document copy = doc;
  const auto pixels = std::make_shared<const std::string>(std::move(*decoded));
  for (auto& e : copy.elements) {
    if (e.tag == pixelDataTag) e = withValue(e, pixels);
  }
  return copy;
}

Result<std::string> runJPEG2000Decoder(jpeg2000NativeCall call, std::string_view codestream,
                                       const jpeg2000Layout& layout) {
  if (call == nullptr || codestream.empty() || codestream.size() > maxCompressedFrameBytes || !sizeSupported(layout) ||
      layout.samplesPerPixel != 1 || !bitsSupported(layout)) {
    return fail("JPEG 2000 图像结构无效或超出快速预览范围");
  }
  std::string out(static_cast<std::size_t>(frameBytesOf(layout)), '\0');
  const std::int32_t result = call(reinterpret_cast<const std::uint8_t*>(codestream.data()), codestream.size(),
                                   reinterpret_cast<std::uint8_t*>(out.data()), out.size(), layout.rows, layout.columns,
                                   layout.bitsAllocated, layout.bitsStored, layout.highBit, layout.pixelRepresentation);
  if (result != 0) return fail("JPEG 2000 图像解码未通过：编码、像素结构或尺寸不匹配");
  return out;
}

Result<std::string> decodeJPEG2000Frame(std::string_view codestream, const jpeg2000Layout& layout) {
  const auto call = processJPEG2000Loader().decoder();
  if (!call) return std::unexpected(call.error());
  return runJPEG2000Decoder(*call, codestream, layout);
}

}  // namespace dicomcore
