#include "document.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "bytes.h"
#include "dcmtk_gate.h"
#include "failure.h"
#include "files.h"
#include "preflight.h"
#include "tags.h"

namespace dicomcore {

namespace {

constexpr std::string_view implicitSyntax = "1.2.840.10008.1.2";

constexpr std::string_view supportedList[] = {
    "1.2.840.10008.1.2",      "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2.5",    "1.2.840.10008.1.2.4.50",
    "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.80",
    "1.2.840.10008.1.2.4.81", "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2.4.92",
    "1.2.840.10008.1.2.4.93",
};

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// The walk of parseDocument, outside the guard that turns any internal failure into one message.
Result<document> parseUnguarded(const sharedBytes& source) {
  const std::string_view b = *source;
  if (b.size() < 132 || b.substr(128, 4) != "DICM") return fail("需要带 DICM 文件头的标准 DICOM 文件");

  document doc;
  doc.source = source;
  doc.prefix.assign(b.substr(0, 132));
  std::uint64_t pos = 132;
  while (pos < b.size()) {
    if (doc.elements.size() >= maxElements) return fail("DICOM 标签数量超过 100000 个");
    if (b.size() - pos < 8) return fail("DICOM 元素被截断");
    const tagNumber tag = readTag(b, pos);
    const bool flag = doc.implicit && tagGroup(tag) != 0x0002;
    auto h = header(b, pos, flag);
    if (!h) return fail("DICOM 元素头被截断");

    std::uint64_t end = 0;
    if (h->length != undefinedLength) {
      end = h->valueOffset + h->length;
    } else if (tag != pixelDataTag) {
      auto e =
          skipUndefined(b, h->valueOffset, implicitContents(flag, tag, h->vr, h->length), sequenceDelimitationTag, 0);
      if (!e) return std::unexpected(e.error());
      end = *e;
    } else if (encapsulatedSyntax(doc.syntax)) {
      auto e = encapsulatedEnd(b, h->valueOffset);
      if (!e) return std::unexpected(e.error());
      end = *e;
    } else {
      return fail("未压缩语法中的 PixelData 不能使用封装编码");
    }
    if (tag == pixelDataTag && encapsulatedSyntax(doc.syntax) &&
        (h->length != undefinedLength || (h->vr != "OB" && h->vr != "OW"))) {
      return fail("压缩 PixelData 必须使用 OB/OW 封装编码");
    }
    if (end > b.size() || end < h->valueOffset) return fail("DICOM 元素长度不正确");

    doc.elements.push_back(viewedElement(b, tag, std::move(h->vr), pos, h->valueOffset, end));

    if (tag == transferSyntaxTag) {
      doc.syntax.assign(trimTrailingBlanksAndNuls(doc.elements.back().value));
      if (!supportedSyntax(doc.syntax)) return fail("暂不支持此 DICOM 传输语法；文件保持不变");
      doc.implicit = doc.syntax == implicitSyntax;
    }
    pos = end;
  }
  if (doc.syntax.empty()) return fail("缺少 TransferSyntaxUID");

  if (auto ok = preflightElements(doc.elements, doc.implicit); !ok) return std::unexpected(ok.error());

  std::vector<tagNumber> tags;
  tags.reserve(doc.elements.size());
  for (const auto& el : doc.elements) tags.push_back(el.tag);
  std::sort(tags.begin(), tags.end());
  if (std::adjacent_find(tags.begin(), tags.end()) != tags.end()) return fail("存在重复顶层标签，拒绝修改");

  if (auto ok = validityGate(b); !ok) return std::unexpected(ok.error());

  doc.charset = doc.value(charsetTag);
  return doc;
}

// Page faults dominate the filling of a big fresh buffer; huge pages cut their number 512-fold.
void adviseHugePages(char* p, std::uint64_t size) {
  constexpr std::uint64_t huge = 2u << 20;
  if (size < 4 * huge) return;
  const auto start = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + size) & ~(huge - 1);
  if (end > start) ::madvise(p + (start - reinterpret_cast<std::uintptr_t>(p)), end - start, MADV_HUGEPAGE);
}

}  // namespace

bool supportedSyntax(std::string_view uid) {
  return std::find(std::begin(supportedList), std::end(supportedList), uid) != std::end(supportedList);
}

bool encapsulatedSyntax(std::string_view uid) {
  return supportedSyntax(uid) && uid != supportedList[0] && uid != supportedList[1];
}

element ownedElement(tagNumber tag, std::string vr, std::string encoding, std::size_t valueOffset) {
  element el;
  el.tag = tag;
  el.vr = std::move(vr);
  el.owned = std::make_shared<const std::string>(std::move(encoding));
  el.raw = *el.owned;
  el.value = el.raw.substr(std::min(valueOffset, el.raw.size()));
  return el;
}

element viewedElement(std::string_view bytes, tagNumber tag, std::string vr, std::uint64_t start,
                      std::uint64_t valueOffset, std::uint64_t end) {
  element el;
  el.tag = tag;
  el.vr = std::move(vr);
  el.raw = bytes.substr(start, end - start);
  el.value = bytes.substr(valueOffset, end - valueOffset);
  return el;
}

const element* document::find(tagNumber tag) const {
  for (const auto& el : elements) {
    if (el.tag == tag) return &el;
  }
  return nullptr;
}

std::string document::value(tagNumber tag) const {
  const element* el = find(tag);
  if (el == nullptr || !textVR(el->vr)) return {};
  return std::string(trimTrailingBlanksAndNuls(el->value));
}

std::optional<std::string_view> document::rawValue(tagNumber tag) const {
  const element* el = find(tag);
  if (el == nullptr) return std::nullopt;
  return el->value;
}

Result<std::uint16_t> document::unsignedShort(tagNumber tag) const {
  const element* el = find(tag);
  if (el == nullptr || el->value.size() != 2) return fail("缺少有效的图像结构标签");
  return read16(el->value, 0);
}

Result<headerInfo> header(std::string_view bytes, std::uint64_t offset, bool implicit) {
  if (offset > bytes.size() || bytes.size() - offset < 8) return fail("DICOM 元素头被截断");
  const tagNumber tag = readTag(bytes, offset);
  headerInfo h;
  if (implicit || tagGroup(tag) == 0xFFFE) {
    h.vr = std::string(tagInfo(tag).vr);
    h.length = read32(bytes, offset + 4);
    h.valueOffset = offset + 8;
    return h;
  }
  h.vr = {bytes[offset + 4], bytes[offset + 5]};
  if (longVR(h.vr)) {
    if (bytes.size() - offset < 12) return fail("DICOM 元素头被截断");
    h.length = read32(bytes, offset + 8);
    h.valueOffset = offset + 12;
  } else {
    h.length = read16(bytes, offset + 6);
    h.valueOffset = offset + 8;
  }
  return h;
}

bool implicitContents(bool implicit, tagNumber tag, std::string_view vr, std::uint32_t length) {
  return implicit || (vr == "UN" && length == undefinedLength && tagGroup(tag) != 0xFFFE);
}

Result<std::uint64_t> skipUndefined(std::string_view bytes, std::uint64_t start, bool implicit, tagNumber endTag,
                                    int depth) {
  if (depth > maxDepth) return fail("DICOM 序列嵌套过深");
  std::uint64_t pos = start;
  for (;;) {
    if (pos >= bytes.size()) return fail("DICOM 缺少序列结束符");
    if (bytes.size() - pos < 8) return fail("DICOM 序列被截断");
    const tagNumber tag = readTag(bytes, pos);
    auto h = header(bytes, pos, implicit);
    if (!h) return std::unexpected(h.error());
    if (tag == endTag) {
      if (h->length != 0) return fail("DICOM 分隔符长度错误");
      return pos + 8;
    }
    if (tag == itemDelimitationTag || tag == sequenceDelimitationTag) return fail("DICOM 序列分隔符不匹配");
    if (h->length == undefinedLength) {
      const tagNumber inner = tag == itemTag ? itemDelimitationTag : sequenceDelimitationTag;
      auto next =
          skipUndefined(bytes, h->valueOffset, implicitContents(implicit, tag, h->vr, h->length), inner, depth + 1);
      if (!next) return std::unexpected(next.error());
      pos = *next;
    } else {
      pos = h->valueOffset + h->length;
      if (pos > bytes.size()) return fail("DICOM 序列长度错误");
    }
  }
}

Result<document> parseDocument(const sharedBytes& bytes) {
  if (!bytes) return fail("DICOM 解析失败，文件保持不变");
  try {
    return parseUnguarded(bytes);
  } catch (...) {
    // bad_alloc, or anything thrown from inside the toolkit: the file is refused, never half read.
    return fail("DICOM 解析失败，文件保持不变");
  }
}

Error readerError(int err) {
  if (err == EINVAL || err == EFBIG) return Error{"文件不可读取或超过 512 MiB 限制"};
  return Error{std::string("无法读取文件：") + std::strerror(err)};
}

readResult readDocument(const std::string& path) {
  std::shared_ptr<std::string> fresh;
  return readDocument(path, fresh);
}

readResult readDocument(const std::string& path, std::shared_ptr<std::string>& reuse) {
  readResult out;
  // Non-blocking, so that a FIFO or a device cannot hang the caller before the regular-file test.
  const fileDescriptor file = usablePath(path) ? openForReading(path, symlinks::follow) : fileDescriptor();
  const int fd = file.get();
  if (fd < 0) {
    const int err = errno;
    // A path that is no path was never put to the system: there is no reason to tell.
    out.doc = std::unexpected(usablePath(path) ? readerError(err) : Error{"无法读取文件"});
    return out;
  }
  struct stat st {};
  // A look that failed says nothing about the file: the system's reason is told.
  if (const int err = lookAtFile(fd, path, st)) {
    out.doc = std::unexpected(readerError(err));
    return out;
  }
  if (!S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxFileSize) {
    out.doc = fail("文件不可读取或超过 512 MiB 限制");
    return out;
  }
  try {
    constexpr std::uint64_t limit = maxFileSize + 1;
    if (!reuse || reuse.use_count() != 1) reuse = std::make_shared<std::string>();
    std::string& data = *reuse;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Room for one byte more than the size, so that a file that grew is noticed; the buffer is
    // filled by read() alone, never zeroed first nor copied afterwards.
    std::uint64_t capacity = std::min<std::uint64_t>(size + 1, limit);
    std::uint64_t got = 0;
    int failed = 0;
    data.clear();
    while (!failed) {
      if (got == capacity) {
        if (capacity >= limit) break;
        capacity = std::min<std::uint64_t>(capacity * 2 + 4096, limit);
      }
      std::uint64_t added = 0;
      data.resize_and_overwrite(capacity, [&](char* p, std::size_t) {
        adviseHugePages(p + got, capacity - got);
        for (;;) {
          const ssize_t n = ::read(fd, p + got, capacity - got);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) failed = errno;
          added = n > 0 ? static_cast<std::uint64_t>(n) : 0;
          return got + added;
        }
      });
      if (added == 0) break;
      got += added;
      // A read that stops short exactly at the size the file had is its end: no second call.
      if (got == size && got < capacity) break;
    }
    if (failed != 0 || got >= limit) {
      out.doc = std::unexpected(failed != 0 ? readerError(failed) : Error{"无法读取文件"});
      return out;
    }
    out.bytes = reuse;
  } catch (const std::bad_alloc&) {
    out.doc = fail("无法读取文件");
    return out;
  }
  out.doc = parseDocument(out.bytes);
  return out;
}

Result<std::string> encodeElement(tagNumber tag, std::string_view vr, std::string_view value, bool implicit) {
  std::string padded(value);
  if (padded.size() % 2 != 0) padded.push_back(vr == "UI" ? '\0' : ' ');
  const bool shortHeader = implicit || !longVR(vr);
  if (!implicit && shortHeader && padded.size() > 0xFFFE) return fail("标签值过长");
  if (padded.size() > 0xFFFFFFFEu) return fail("标签值过长");
  const auto length = static_cast<std::uint32_t>(padded.size());
  std::string out;
  out.reserve(padded.size() + 12);
  put16(out, tagGroup(tag));
  put16(out, tagElement(tag));
  if (implicit) {
    put32(out, length);
  } else {
    out.append(vr.substr(0, 2));
    out.resize(out.size() + 2 - std::min<std::size_t>(vr.size(), 2), ' ');
    if (shortHeader) {
      put16(out, static_cast<std::uint16_t>(length));
    } else {
      put16(out, 0);
      put32(out, length);
    }
  }
  out += padded;
  return out;
}

Result<std::string> document::bytes() {
  // The meta group leads whatever the data set holds: elements of groups 0000 and 0001 (not allowed
  // there, but found in real files) would otherwise start the file, and no reader finds its meta group.
  const auto metaFirst = [](const element& el) { return std::pair(tagGroup(el.tag) != 0x0002, el.tag); };
  std::stable_sort(elements.begin(), elements.end(),
                   [&](const element& a, const element& b) { return metaFirst(a) < metaFirst(b); });
  for (std::size_t i = 0; i < elements.size(); ++i) {
    element& el = elements[i];
    if (tagGroup(el.tag) < 0x0003 || tagElement(el.tag) != 0x0000) continue;
    std::uint64_t sum = 0;
    // The list is sorted, so the group's other elements lie next to this one.
    for (std::size_t j = i; j > 0 && tagGroup(elements[j - 1].tag) == tagGroup(el.tag); --j) {
      sum += elements[j - 1].raw.size();
    }
    for (std::size_t j = i + 1; j < elements.size() && tagGroup(elements[j].tag) == tagGroup(el.tag); ++j) {
      sum += elements[j].raw.size();
    }
    // A length that does not fit would be written wrapped: a corrupt file.
    if (sum > 0xFFFFFFFFu) return fail("标签值过长");
    std::string value;
    put32(value, static_cast<std::uint32_t>(sum));
    auto enc = encodeElement(el.tag, "UL", value, implicit);
    if (!enc) return std::unexpected(enc.error());
    const std::size_t valueOffset = enc->size() - 4;
    el = ownedElement(el.tag, "UL", std::move(*enc), valueOffset);
  }
  std::string out;
  std::size_t total = prefix.size();
  for (const auto& el : elements) total += el.raw.size();
  out.reserve(total);
  out += prefix;
  for (const auto& el : elements) out += el.raw;
  return out;
}

}  // namespace dicomcore
