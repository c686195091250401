// The frame finder: the fragments of encapsulated pixel data, its offset tables, and which
// fragments make up each frame.
#include <algorithm>

#include "bytes.h"
#include "compressed.h"
#include "failure.h"
#include "preflight.h"
#include "tags.h"

namespace dicomcore {

Result<pixelFragmentList> pixelFragments(std::string_view value) {
  const auto end = encapsulatedEnd(value, 0);
  if (!end || *end != value.size() || value.size() < 16) return fail("封装 PixelData 无效");
  pixelFragmentList list;
  const std::uint64_t tableLength = read32(value, 4);
  if (tableLength > value.size() - 16) return fail("封装 PixelData 无效");
  list.offsetTable = value.substr(8, static_cast<std::size_t>(tableLength));
  std::uint64_t pos = 8 + tableLength;
  const std::uint64_t closing = value.size() - 8;
  while (pos < closing) {
    if (closing - pos < 8) return fail("封装 PixelData 无效");
    const std::uint64_t length = read32(value, static_cast<std::size_t>(pos + 4));
    if (length > closing - pos - 8) return fail("封装 PixelData 无效");
    list.fragments.push_back(value.substr(static_cast<std::size_t>(pos + 8), static_cast<std::size_t>(length)));
    pos += 8 + length;
  }
  return list;
}

namespace {

bool opensFrame(std::string_view fragment, bitstreamFamily family) {
  // JPEG and JPEG-LS both open a frame with SOI; JPEG-LS follows it with its own markers.
  if (fragment.size() < 3) return false;
  const auto b0 = static_cast<unsigned char>(fragment[0]), b1 = static_cast<unsigned char>(fragment[1]);
  const auto b2 = static_cast<unsigned char>(fragment[2]);
  switch (family) {
    case bitstreamFamily::jpeg:
    case bitstreamFamily::jpegLS: return b0 == 0xFF && b1 == 0xD8 && b2 == 0xFF;
  }
  return false;
}

std::unexpected<Error> planError() { return fail("帧边界无效"); }

}  // namespace

Result<offsetTables> readOffsetTables(std::string_view basic, const previewMetadataSet& metadata,
                                      std::uint64_t frames) {
  offsetTables tables;
  if (basic.size() % 4 != 0) return fail("基本偏移表长度无效");
  for (std::size_t at = 0; at < basic.size(); at += 4) tables.basic.push_back(read32(basic, at));
  const auto* table = metadata.find(extendedOffsetTableTag);
  const auto* lengths = metadata.find(extendedOffsetLengthsTag);
  if (!table && !lengths) return tables;
  if (!table || !lengths || table->value.size() % 8 != 0 || table->value.size() / 8 != frames ||
      lengths->value.size() != table->value.size()) {
    return fail("扩展偏移表长度无效");
  }
  for (std::size_t at = 0; at < table->value.size(); at += 8) {
    tables.extended.push_back(read64(table->value, at));
    tables.extendedLengths.push_back(read64(lengths->value, at));
  }
  return tables;
}

Result<framePlan> planFrames(std::string_view offsetTable, const std::vector<std::string_view>& fragments,
                             const previewMetadataSet& metadata, std::uint64_t frames, bitstreamFamily family,
                             const plannerLimits& limits) {
  if (frames < 1 || frames > limits.maxFrames || fragments.empty()) return planError();
  framePlan plan;
  plan.fragments = fragments;
  plan.maxFrameBytes = limits.maxFrameBytes;

  // Where each fragment's item starts, counted from the first fragment item.
  std::vector<std::uint64_t> itemAt(fragments.size() + 1, 0);
  for (std::size_t k = 0; k < fragments.size(); ++k) itemAt[k + 1] = itemAt[k] + 8 + fragments[k].size();
  auto fragmentAt = [&](std::uint64_t offset) -> std::optional<std::size_t> {
    const auto it = std::lower_bound(itemAt.begin(), itemAt.end() - 1, offset);
    if (it == itemAt.end() - 1 || *it != offset) return std::nullopt;
    return static_cast<std::size_t>(it - itemAt.begin());
  };
  auto spanBytes = [&](std::size_t from, std::size_t to) {
    std::uint64_t total = 0;
    for (std::size_t k = from; k < to; ++k) total += fragments[k].size();
    return total;
  };

  const auto tables = readOffsetTables(offsetTable, metadata, frames);
  if (!tables) return std::unexpected(tables.error());
  if (!tables->extended.empty()) {
    for (std::uint64_t i = 0; i < frames; ++i) {
      const auto k = fragmentAt(tables->extended[i]);
      if (!k || (!plan.firstFragment.empty() && *k <= plan.firstFragment.back())) return planError();
      plan.firstFragment.push_back(*k);
    }
  } else if (!tables->basic.empty()) {
    if (tables->basic.size() != frames) return planError();
    for (const std::uint32_t offset : tables->basic) {
      const auto k = fragmentAt(offset);
      if (!k || (plan.firstFragment.empty() ? *k != 0 : *k <= plan.firstFragment.back())) return planError();
      plan.firstFragment.push_back(*k);
    }
  } else if (frames == 1) {
    plan.firstFragment.push_back(0);
  } else if (fragments.size() == frames) {
    for (std::size_t k = 0; k < fragments.size(); ++k) plan.firstFragment.push_back(k);
  } else {
    for (std::size_t k = 0; k < fragments.size(); ++k) {
      if (opensFrame(fragments[k], family)) plan.firstFragment.push_back(k);
    }
    if (plan.firstFragment.size() != frames || plan.firstFragment.front() != 0) return planError();
  }

  for (std::size_t i = 0; i < plan.firstFragment.size(); ++i) {
    const std::size_t to = i + 1 < plan.firstFragment.size() ? plan.firstFragment[i + 1] : fragments.size();
    const std::uint64_t available = spanBytes(plan.firstFragment[i], to);
    const bool declared = !tables->extendedLengths.empty();
    if (declared && tables->extendedLengths[i] > available) return planError();
    plan.frameLength.push_back(declared ? tables->extendedLengths[i] : available);
  }
  // Only the first frame is ever read; a later oversized frame does not stop its preview.
  if (plan.frameLength.front() > limits.maxFrameBytes) return planError();
  return plan;
}

Result<frameBytes> framePlan::frame(std::size_t index) const {
  if (index >= frames()) return fail("帧不存在");
  const std::uint64_t length = frameLength[index];
  if (length > maxFrameBytes) return fail("帧过大");
  const std::size_t from = firstFragment[index];
  frameBytes out;
  if (fragments[from].size() >= length) {
    out.single = fragments[from].substr(0, static_cast<std::size_t>(length));
    return out;
  }
  auto joined = std::make_shared<std::string>();
  joined->reserve(static_cast<std::size_t>(length));
  for (std::size_t k = from; joined->size() < length && k < fragments.size(); ++k) {
    joined->append(fragments[k].substr(0, static_cast<std::size_t>(length - joined->size())));
  }
  out.joined = std::move(joined);
  return out;
}

}  // namespace dicomcore
