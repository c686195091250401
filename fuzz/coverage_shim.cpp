// Coverage for libFuzzer from g++: g++ instruments with -fsanitize-coverage=trace-pc, which
// libFuzzer no longer reads, so each call lands in a table of 8-bit counters that libFuzzer does.
#include <cstdint>

// The sanitizer interface's names are fixed: the instrumentation calls them and libFuzzer defines
// them.
// NOLINTBEGIN(readability-identifier-naming, bugprone-reserved-identifier)
extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);
// NOLINTEND(readability-identifier-naming, bugprone-reserved-identifier)

namespace {
constexpr unsigned slots = 1u << 18;
alignas(64) std::uint8_t counters[slots];
std::uintptr_t pcTable[2 * slots];

struct registration {
  registration() {
    for (unsigned i = 0; i < slots; ++i) pcTable[2 * i] = i + 1;
    __sanitizer_cov_8bit_counters_init(counters, counters + slots);
    __sanitizer_cov_pcs_init(pcTable, pcTable + 2 * slots);
  }
} registered;
}  // namespace

// The name the instrumentation calls; this definition stands in for the sanitizer runtime's.
// NOLINTNEXTLINE(readability-identifier-naming, bugprone-reserved-identifier)
extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 18)) & (slots - 1)];
}
