/*
 * Lists every element of one DICOM file, nested items included, as flat display rows built from
 * two readings of the same bytes: the engine's raw element walk and DCMTK's parse. InspectFile
 * checks the path and reads the whole regular file. inspectGuarded then checks the DICM marker,
 * runs the raw walk and its budget, and parses with DCMTK. rowBuilder pairs the two readings by
 * position at each level and refuses any mismatch. It formats each value by its VR, using the
 * character set and Pixel Representation in scope.
 */
#include "inspect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvr.h>

#include "bytes.h"
#include "dcmtk_setup.h"
#include "dcmtk_stream.h"
#include "display.h"
#include "document.h"
#include "failure.h"
#include "files.h"
#include "preflight.h"
#include "selvane_base/text_trim.h"
#include "tags.h"

namespace dicomcore {

namespace {

// Typed values are taken as views of DCMTK's storage, which holds the file's little-endian order.
static_assert(std::endian::native == std::endian::little);

// Cap on rows in one listing; it also bounds the reserve in inspectGuarded.
constexpr std::size_t maxRows = 100000;
Error internalFailure() { return Error{"无法解析 DICOM 文件的标签；文件未被修改"}; }

// Children in container order; nextInContainer keeps the walk linear.
std::vector<DcmObject*> childrenOf(DcmObject* container) {
  // A null container gives an empty list. The order matters, since callers pair these objects with
  // raw elements by index.
  std::vector<DcmObject*> out;
  if (!container) return out;
  for (DcmObject* o = container->nextInContainer(nullptr); o; o = container->nextInContainer(o)) {
    out.push_back(o);
  }
  return out;
}

struct levelContext {
  std::string charset;
  std::optional<std::uint16_t> pixelRepresentation;
};

// Starts from a copy of the outer level's context, so an item's own values reach that item and its
// descendants but never its siblings or parent. The whole level is scanned before any row is made,
// so a value here applies even to elements listed before it.
levelContext contextOf(const std::vector<element>& raw, levelContext ctx) {
  for (const auto& e : raw) {
    if (e.tag == charsetTag) {
      ctx.charset = std::string(trimTrailingBlanksAndNuls(e.value));
    } else if (e.tag == pixelRepresentationTag) {
      // A present but malformed value, anything but two bytes holding 0 or 1, leaves the sign
      // unknown rather than inherited.
      ctx.pixelRepresentation.reset();
      if (e.value.size() == 2 && read16(e.value, 0) <= 1) ctx.pixelRepresentation = read16(e.value, 0);
    }
  }
  return ctx;
}

// DCMTK's VR when it is a standard one; for its internal VRs the dictionary's VR text is shown.
std::string parserVR(DcmObject* obj, std::string_view dictionaryVR) {
  const DcmVR vr(obj->getVR());
  if (vr.isStandard()) return vr.getVRName();
  return std::string(dictionaryVR);
}

// A span over DCMTK's own array, valid only while the parsed file lives. The count is the length
// over the element size, so 8 bytes of FD give one value; a zero count, a failed call or a null
// array give an empty span.
template <class T, class Get>
std::span<const T> arrayOf(DcmElement* el, Get get) {
  T* values = nullptr;
  const std::size_t count = el->getLength() / sizeof(T);
  if (count == 0 || (el->*get)(values).bad() || !values) return {};
  return {values, count};
}

// Byte and text kinds take the raw walk's bytes; numbers come from DCMTK. Pixel data is tested
// first, so it is never expanded as bytes.
parsedElement parsedOf(DcmObject* obj, const element& raw, const std::string& vr) {
  parsedElement p;
  p.tag = raw.tag;
  p.vr = vr;
  p.length = obj->getLength();
  auto* el = dynamic_cast<DcmElement*>(obj);
  if (!el) return p;
  switch (obj->ident()) {
    case EVR_PixelData:
    case EVR_pixelSQ: p.kind = parsedElement::kind::pixelData; return p;
    default: break;
  }
  // Binary by the VR first; the toolkit's own classes for overlay, curve-like and unknown data
  // catch what it reports under an internal VR.
  switch (obj->ident()) {
    case EVR_OverlayData:
    case EVR_ox:
    case EVR_px:
    case EVR_lt:
    case EVR_OB:
    case EVR_OW:
    case EVR_UN:
    case EVR_UNKNOWN:
    case EVR_UNKNOWN2B: p.kind = parsedElement::kind::bytes; break;
    default:
      if (binaryVR(vr)) p.kind = parsedElement::kind::bytes;
      break;
  }
  if (p.kind == parsedElement::kind::bytes) {
    p.bytes = raw.value;  // the stored bytes, in the file's little-endian order
    return p;
  }
  switch (obj->ident()) {
    case EVR_US:
    case EVR_xs:
    case EVR_AT:
      p.kind = parsedElement::kind::integers;
      p.integers = arrayOf<Uint16>(el, &DcmElement::getUint16Array);
      break;
    case EVR_SS:
      p.kind = parsedElement::kind::integers;
      p.integers = arrayOf<Sint16>(el, &DcmElement::getSint16Array);
      break;
    case EVR_UL:
    case EVR_up:
      p.kind = parsedElement::kind::integers;
      p.integers = arrayOf<Uint32>(el, &DcmElement::getUint32Array);
      break;
    case EVR_SL:
      p.kind = parsedElement::kind::integers;
      p.integers = arrayOf<Sint32>(el, &DcmElement::getSint32Array);
      break;
    case EVR_FL:
      p.kind = parsedElement::kind::floats;
      p.floats = arrayOf<Float32>(el, &DcmElement::getFloat32Array);
      break;
    case EVR_FD:
      p.kind = parsedElement::kind::floats;
      p.floats = arrayOf<Float64>(el, &DcmElement::getFloat64Array);
      break;
    default:
      // Every other VR (SV, UV and the texts) comes as text of its bytes.
      p.kind = parsedElement::kind::texts;
      p.texts = raw.value;
      break;
  }
  return p;
}

// Makes one entry per whole width-sized chunk, separated by backslashes: 8 bytes with width 4 give
// two entries. A trailing partial chunk is skipped, though both callers reject such lengths first.
template <class Format>
std::string joinPairs(std::string_view value, std::size_t width, Format&& format) {
  std::string joined;
  for (std::size_t at = 0; at + width <= value.size(); at += width) {
    if (at) joined.push_back('\\');
    joined += format(at);
    // Beyond this the text is cut anyway; everything joined is ASCII.
    if (joined.size() > maxPreviewCharacters) break;
  }
  return joined;
}

// The bytes 10 00 10 00 show as (0010,0010). A bad length fails the whole listing, not only this
// row.
Result<displayValue> attributeTags(std::string_view value) {
  if (value.size() % 4 != 0) return fail("AT 标签值长度无效");
  const std::string joined = joinPairs(value, 4, [&](std::size_t at) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "(%04X,%04X)", read16(value, at), read16(value, at + 2));
    return std::string(buf);
  });
  return limitPreviewValue(joined);
}

// Used for implicit-VR tags whose dictionary entry allows both US and SS. The Pixel Representation
// in scope picks the sign and rewrites `vr`. When none is known, the bytes go to the raw fallback
// and the VR stays as parserVR gave it.
Result<displayValue> signedOrUnsigned(std::string_view value, tagNumber tag, const levelContext& ctx, std::string& vr) {
  if (value.size() % 2 != 0) return fail("US/SS 标签值长度无效");
  if (!ctx.pixelRepresentation) return rawTextFallback(value, "无法确定数值符号");
  const bool isSigned = *ctx.pixelRepresentation == 1;
  vr = isSigned ? "SS" : "US";
  const std::string joined = joinPairs(value, 2, [&](std::size_t at) {
    const std::uint16_t v = read16(value, at);
    // In the LUT descriptor only the second value follows the sign, so 00 00 00 80 10 00 reads
    // 0\-32768\16 when signed.
    const bool asSigned = isSigned && (tag != lutDescriptorTag || at == 2);
    return asSigned ? std::to_string(static_cast<std::int16_t>(v)) : std::to_string(v);
  });
  return limitPreviewValue(joined);
}

struct rowBuilder {
  TagPreview& preview;

  // `implicit` is the encoding of this level: the file's, or implicit inside an undefined-length UN.
  std::optional<Error> appendTagRows(const std::vector<DcmObject*>& parsed, const std::vector<element>& raw,
                                     const levelContext& outer, bool implicit, const std::string& prefix, int depth) {
    if (depth > maxDepth) return Error{"标签序列嵌套过深，无法预览"};
    // The two readings are paired by index. A count mismatch, as when the parser drops a repeated
    // tag, stops the listing, and the tag check below catches reordering.
    if (parsed.size() != raw.size()) return Error{"原始标签与解析结果不一致，停止预览"};
    const levelContext ctx = contextOf(raw, outer);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      DcmObject* obj = parsed[i];
      const element& r = raw[i];
      if (!obj) return Error{"DICOM 文件包含无效标签"};
      if (makeTag(obj->getGTag(), obj->getETag()) != r.tag) return Error{"原始标签顺序与解析结果不一致，停止预览"};
      if (preview.Rows.size() >= maxRows) return Error{"标签数量超过快速预览范围"};

      const auto info = tagInfo(r.tag);
      TagValue row;
      row.Tag = tagText(r.tag);
      row.Keyword = std::string(info.keyword);
      row.VR = parserVR(obj, info.vr);
      row.Path = prefix + row.Tag;
      row.Depth = depth;

      if (obj->ident() == EVR_SQ) {
        if (auto err = appendSequence(obj, r, row, ctx, implicit, depth)) return err;
        continue;
      }
      // Levels read explicitly never reach the US/SS choice, since their VR is written.
      Result<displayValue> shown = displayValue{};
      if (r.tag == pixelDataTag) {
        shown = displayValue{"像素数据 · " + std::to_string(r.value.size()) + " 字节（不展开）", false};
      } else if (textVR(row.VR)) {
        shown = inspectTextValue(r.value, row.VR, ctx.charset);
      } else if (row.VR == "AT") {
        shown = attributeTags(r.value);
      } else if (implicit && ambiguousSignedVR(r.tag)) {
        shown = signedOrUnsigned(r.value, r.tag, ctx, row.VR);
      } else {
        shown = tagDisplayValue(parsedOf(obj, r, row.VR));
      }
      // One element that cannot be formatted fails the whole listing.
      if (!shown) return shown.error();
      row.Value = std::move(shown->text);
      row.Truncated = shown->truncated;
      preview.Rows.push_back(std::move(row));
    }
    return std::nullopt;
  }

  // The sequence row, with its item count, comes before its items' rows, each under a 1-based
  // prefix such as 00081115[1]/.
  std::optional<Error> appendSequence(DcmObject* obj, const element& r, TagValue& row, const levelContext& ctx,
                                      bool implicit, int depth) {
    auto* sequence = dynamic_cast<DcmSequenceOfItems*>(obj);
    if (!sequence) return internalFailure();
    // The parser makes a sequence of an undefined-length UN too, and reads its items implicitly.
    bool inner = implicit;
    // In an explicit level the raw header decides whether the contents are implicit, as they are
    // for an undefined-length UN.
    if (!inner) {
      const auto h = header(r.raw, 0, false);
      if (!h) return h.error();
      inner = implicitContents(false, r.tag, r.vr, h->length);
    }
    auto items = inspectSequenceItems(r.value, inner, depth + 1);
    if (!items) return items.error();
    const auto parsedItems = childrenOf(sequence);
    if (parsedItems.size() != items->size()) return Error{"原始序列项与解析结果不一致"};
    row.Value = "Sequence · " + std::to_string(items->size()) + " 项";
    const std::string path = row.Path;
    preview.Rows.push_back(std::move(row));
    for (std::size_t n = 0; n < parsedItems.size(); ++n) {
      if (!dynamic_cast<DcmItem*>(parsedItems[n])) return Error{"DICOM 文件包含无效序列项"};
      const std::string prefix = path + "[" + std::to_string(n + 1) + "]/";
      if (auto err = appendTagRows(childrenOf(parsedItems[n]), (*items)[n], ctx, inner, prefix, depth + 1)) {
        return err;
      }
    }
    return std::nullopt;
  }
};

// Reads at most one byte more than the limit, so a file that grew since its status is noticed.
std::optional<std::string> readBounded(int fd, std::uint64_t sizeHint) {
  // The buffer starts at the stat size plus one, so an unchanged file ends with a read of 0. When
  // full, it grows to twice its size plus 4096, capped at the limit: a hint of 1000 gives 1001
  // bytes, then 6098. More than maxFileSize bytes gives nothing.
  const std::uint64_t limit = maxFileSize + 1;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::min(sizeHint + 1, limit)));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() >= limit) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() * 2 + 4096, limit)));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > maxFileSize) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

Result<TagPreview> inspectGuarded(std::string_view bytes) {
  // 128 bytes of preamble come first, then the 4-byte marker; the raw walk starts right after
  // them.
  if (bytes.size() < 132 || bytes.substr(128, 4) != "DICM") return fail("DICOM 文件缺少标准 DICM 文件头");
  auto raw = inspectRawElements(bytes.substr(132), false, true, 0);
  if (!raw) return std::unexpected(raw.error());
  // The budget counts the elements of every level, which is exactly the number of rows.
  preflightBudget budget;
  // Depth and count limits are enforced here, before DCMTK builds anything.
  if (auto ok = budget.check(raw->elements, raw->implicit, true, 0); !ok) return std::unexpected(ok.error());

  prepareDcmtk();
  memoryInputStream stream(bytes);
  DcmFileFormat file;
  file.transferInit();
  const OFCondition status = file.read(stream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
  file.transferEnd();
  // Input left unread counts as failure, like a bad status.
  if (status.bad() || !stream.eos()) return fail("DICOM 文件的标签解析失败");

  // Meta header first, then dataset, matching the raw walk's single list of top-level elements.
  std::vector<DcmObject*> top = childrenOf(file.getMetaInfo());
  for (DcmObject* o : childrenOf(file.getDataset())) top.push_back(o);
  TagPreview preview;
  preview.Rows.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(budget.elementCount, maxRows)));
  rowBuilder builder{preview};
  if (auto err = builder.appendTagRows(top, raw->elements, levelContext{}, raw->implicit, "", 0)) {
    return std::unexpected(*err);
  }
  return preview;
}

}  // namespace

bool ambiguousSignedVR(tagNumber tag) {
  const auto entry = lookupTag(tag);
  if (!entry) return false;
  bool us = false, ss = false;
  for (auto vr : entry->vrs()) {
    us = us || vr == "US";
    ss = ss || vr == "SS";
  }
  return us && ss;
}

Result<TagPreview> inspectContent(std::string_view bytes) {
  try {
    return inspectGuarded(bytes);
  } catch (...) {
    return std::unexpected(internalFailure());
  }
}

Result<TagPreview> InspectFile(const std::string& path) {
  try {
    if (selvane::base::trimAsciiWhitespace(path).empty() || path.find('\0') != std::string::npos)
      return fail("DICOM 文件路径无效");
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return fail("DICOM 文件路径无效");
    // The path is normalised without resolving symlinks and stripped of trailing slashes except a
    // lone root, so Path keeps a link's own name.
    std::string full = absolute.lexically_normal().string();
    while (full.size() > 1 && full.back() == '/') full.pop_back();

    // Non-blocking, so that a FIFO or a device answers at once and is refused by its status.
    fileDescriptor file = openForReading(full, symlinks::follow);
    if (file.get() < 0) return fail("无法读取 DICOM 文件，请确认文件仍存在且可访问，并使用受支持的 DICOM 格式");
    struct stat st {};
    // Checked on the opened descriptor, so the check applies to the file actually read, before any
    // byte of it is read.
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > maxFileSize) {
      return fail("DICOM 文件不可读取或超过 512 MiB 预览限制");
    }
    auto bytes = readBounded(file.get(), static_cast<std::uint64_t>(st.st_size));
    if (!bytes) return fail("无法完整读取 DICOM 文件");

    auto preview = inspectGuarded(*bytes);
    if (!preview) return preview;
    preview->Path = full;
    preview->FileName = std::filesystem::path(full).filename().string();
    return preview;
  } catch (...) {
    return std::unexpected(internalFailure());
  }
}

}  // namespace dicomcore
