// Structural preflight of a parsed file and the raw walkers it is built from: sequences and
// encapsulated pixel data are proven well formed and within fixed limits without decoding a value.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "document.h"

namespace dicomcore {

constexpr std::uint64_t maxElements = 100000;
constexpr std::uint64_t maxItems = 100000;
constexpr std::uint64_t maxFragments = 100000;
constexpr int maxDepth = 64;

struct preflightBudget {
  std::uint64_t elementCount = 0;
  std::uint64_t itemCount = 0;
  Result<void> check(const std::vector<element>& elements, bool implicit, bool topLevel, int depth);
};

Result<void> preflightElements(const std::vector<element>& elements, bool implicit);
Result<std::uint64_t> encapsulatedEnd(std::string_view bytes, std::uint64_t start);

using rawItem = std::vector<element>;
Result<std::vector<rawItem>> inspectSequenceItems(std::string_view bytes, bool implicit, int depth);

struct rawElements {
  std::vector<element> elements;
  bool implicit = false;
};
Result<rawElements> inspectRawElements(std::string_view bytes, bool implicit, bool topLevel, int depth);

}  // namespace dicomcore
