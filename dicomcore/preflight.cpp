/*
 * Proves DICOM element lists sound before anything decodes them: nesting depth, element and item
 * counts, sequence framing and encapsulated Pixel Data fragments are all checked against fixed
 * limits. inspectRawElements splits a byte range into elements; inspectSequenceItems splits a
 * sequence value into items and hands each item's contents back to inspectRawElements;
 * encapsulatedEnd walks Pixel Data fragments up to their delimiter. preflightBudget::check runs
 * over elements that are already split and re-splits each sequence value through
 * inspectSequenceItems, recursing into every item. One budget counts elements and items across all
 * levels, while each raw walker counts only within its own list.
 */
#include "preflight.h"

#include <algorithm>

#include "bytes.h"
#include "failure.h"
#include "tags.h"

namespace dicomcore {

// Both counters live in the budget and grow across the recursion, so a limit covers the whole file
// and not just one list.
Result<void> preflightBudget::check(const std::vector<element>& elements, bool implicit, bool topLevel, int depth) {
  if (depth > maxDepth) return fail("DICOM 序列嵌套超过 64 层");
  // The sum is tested before it is added, so reaching exactly maxElements passes and one more
  // fails: 99,999 top-level elements plus one inside a sequence are accepted, plus two inside are
  // not.
  if (elementCount + elements.size() > maxElements) return fail("DICOM 标签数量超过 100000 个");
  elementCount += elements.size();
  for (const auto& el : elements) {
    if (tagGroup(el.tag) == 0xFFFE) return fail("DICOM 数据集中存在意外序列分隔符");
    // Group 0002 elements of the top-level list are read explicitly even in an implicit file;
    // inside items there is no such exemption.
    const bool flag = implicit && !(topLevel && tagGroup(el.tag) == 0x0002);
    auto h = header(el.raw, 0, flag);
    if (!h) return std::unexpected(h.error());
    // Undefined-length Pixel Data must be a fragment list whose delimiter ends exactly at the end
    // of the element's value; trailing bytes are refused.
    if (el.tag == pixelDataTag && h->length == undefinedLength) {
      auto end = encapsulatedEnd(el.value, 0);
      if (!end) return std::unexpected(end.error());
      if (*end != el.value.size()) return fail("封装 PixelData 结束位置无效");
      continue;
    }
    // SQ values, and UN values of undefined length, are walked as sequences; implicitContents
    // decides how their contents are encoded.
    if (el.vr == "SQ" || (el.vr == "UN" && h->length == undefinedLength)) {
      const bool inner = implicitContents(implicit, el.tag, el.vr, h->length);
      auto items = inspectSequenceItems(el.value, inner, depth + 1);
      if (!items) return std::unexpected(items.error());
      if (itemCount + items->size() > maxItems) return fail("DICOM 序列项数量超过 100000 个");
      itemCount += items->size();
      for (const auto& it : *items) {
        // Each item is checked as a nested list at depth + 1 with topLevel false, sharing this
        // budget.
        if (auto ok = check(it, inner, false, depth + 1); !ok) return ok;
      }
    }
  }
  return {};
}

// A fresh budget per call, so counts start at zero for each file.
Result<void> preflightElements(const std::vector<element>& elements, bool implicit) {
  preflightBudget budget;
  return budget.check(elements, implicit, true, 0);
}

// Returns the offset just past the sequence delimiter. The first item is the offset table (length
// a multiple of 4, possibly 0); each later item is a non-empty fragment of even length. Example
// from start 0: an empty table (8 bytes), fragment "ab" (10) and the delimiter (8) give 26.
Result<std::uint64_t> encapsulatedEnd(std::string_view bytes, std::uint64_t start) {
  std::uint64_t count = 0;
  std::uint64_t pos = start;
  for (;;) {
    // Testing pos > size first keeps the unsigned subtraction from wrapping when start lies past
    // the end.
    if (pos > bytes.size() || bytes.size() - pos < 8) return fail("封装 PixelData 被截断或缺少结束符");
    const tagNumber tag = readTag(bytes, pos);
    const std::uint32_t length = read32(bytes, pos + 4);
    if (tag == sequenceDelimitationTag) {
      // count >= 2 demands the offset table plus at least one fragment; a delimiter with a
      // non-zero length is refused as well.
      if (length == 0 && count >= 2) return pos + 8;
      return fail("封装 PixelData 缺少偏移表或像素片段");
    }
    // size - pos - 8 cannot wrap here because at least 8 bytes remain.
    if (tag != itemTag || length == undefinedLength || length % 2 != 0 || length > bytes.size() - pos - 8) {
      return fail("封装 PixelData 片段长度或边界无效");
    }
    if (count == 0 ? length % 4 != 0 : length == 0) return fail("封装 PixelData 偏移表或片段为空或无效");
    pos += 8 + std::uint64_t{length};
    ++count;
    // count includes the offset table, so maxFragments + 1 items still allows exactly 100,000
    // fragments.
    if (count > maxFragments + 1) return fail("封装 PixelData 片段数量超过 100000 个");
  }
}

// The value either ends with the last item or with a zero-length sequence delimiter that must be
// its final 8 bytes. The item limit is tested before each item is added, and element counts are
// totalled only within this one sequence.
Result<std::vector<rawItem>> inspectSequenceItems(std::string_view bytes, bool implicit, int depth) {
  if (depth > maxDepth) return fail("DICOM 序列嵌套超过 64 层");
  std::vector<rawItem> items;
  std::uint64_t total = 0;
  std::uint64_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 8) return fail("原始序列项被截断");
    const tagNumber tag = readTag(bytes, pos);
    const std::uint32_t length = read32(bytes, pos + 4);
    const std::uint64_t contents = pos + 8;
    if (tag == sequenceDelimitationTag) {
      if (length == 0 && contents == bytes.size()) return items;
      return fail("原始序列结束符无效");
    }
    if (tag != itemTag) return fail("原始序列包含无效项目");
    if (items.size() >= maxItems) return fail("DICOM 序列项数量超过 100000 个");
    std::uint64_t contentsEnd = 0;
    std::uint64_t next = 0;
    if (length == undefinedLength) {
      // For an undefined-length item, skipUndefined returns the offset past the item delimiter,
      // and the contents stop 8 bytes earlier, before that delimiter's header.
      auto e = skipUndefined(bytes, contents, implicit, itemDelimitationTag, depth);
      if (!e) return std::unexpected(e.error());
      next = *e;
      contentsEnd = next - 8;
    } else {
      next = contentsEnd = contents + length;
    }
    // Refuses an item whose stated length runs past the sequence value.
    if (next > bytes.size() || next < contents) return fail("原始序列项长度无效");
    auto split = inspectRawElements(bytes.substr(contents, contentsEnd - contents), implicit, false, depth);
    if (!split) return std::unexpected(split.error());
    if (total + split->elements.size() > maxElements) return fail("DICOM 标签数量超过 100000 个");
    total += split->elements.size();
    items.push_back(std::move(split->elements));
    pos = next;
  }
  return items;
}

// In the top-level list, the transfer syntax element is required and may switch the rest of the
// list to implicit reading. The reservation is capped so that a large input does not reserve more
// than maxElements entries.
Result<rawElements> inspectRawElements(std::string_view bytes, bool implicit, bool topLevel, int depth) {
  if (depth > maxDepth) return fail("标签序列嵌套过深");
  rawElements out;
  out.implicit = implicit;
  // Every element takes at least 8 bytes: reserving that bound (capped by the element limit)
  // spares the regrowth copies, and pages past the last element are never touched.
  out.elements.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() / 8, maxElements)));
  bool sawSyntax = false;
  std::uint64_t pos = 0;
  while (pos < bytes.size()) {
    if (out.elements.size() >= maxElements) return fail("DICOM 标签数量超过 100000 个");
    if (bytes.size() - pos < 8) return fail("原始标签被截断");
    const tagNumber tag = readTag(bytes, pos);
    if (tagGroup(tag) == 0xFFFE) return fail("原始标签包含意外序列分隔符");
    // out.implicit can change partway through the list once the transfer syntax is read, so every
    // element after it uses the new encoding.
    const bool flag = out.implicit && !(topLevel && tagGroup(tag) == 0x0002);
    auto h = header(bytes, pos, flag);
    if (!h) return std::unexpected(h.error());
    std::uint64_t end = 0;
    if (h->length == undefinedLength) {
      // Undefined-length Pixel Data is walked as fragments whatever its VR or the syntax; any
      // other undefined-length value is skipped to its sequence delimiter.
      auto e = tag == pixelDataTag
                   ? encapsulatedEnd(bytes, h->valueOffset)
                   : skipUndefined(bytes, h->valueOffset, implicitContents(out.implicit, tag, h->vr, h->length),
                                   sequenceDelimitationTag, depth);
      if (!e) return std::unexpected(e.error());
      end = *e;
    } else {
      end = h->valueOffset + h->length;
    }
    if (end < h->valueOffset || end > bytes.size()) return fail("原始标签长度无效");
    out.elements.push_back(viewedElement(bytes, tag, std::move(h->vr), pos, h->valueOffset, end));
    // Trailing blanks and NULs are trimmed before the UID is compared; only the Implicit VR Little
    // Endian UID turns implicit reading on.
    if (topLevel && tag == transferSyntaxTag) {
      const std::string_view uid = trimTrailingBlanksAndNuls(out.elements.back().value);
      if (!supportedSyntax(uid)) return fail("标签预览暂不支持此 DICOM 传输语法");
      out.implicit = uid == "1.2.840.10008.1.2";
      sawSyntax = true;
    }
    pos = end;
  }
  // A nested list (topLevel false) needs no transfer syntax.
  if (topLevel && !sawSyntax) return fail("DICOM 文件缺少传输语法");
  return out;
}

}  // namespace dicomcore
