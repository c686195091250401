// Cost of one value check, as the single-file editor runs it on every keystroke.
#include "values.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "rules.h"

namespace {
// Counts every allocation in the process through the replaced operator new below. It is relaxed
// because only totals are read.
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request asks malloc for one byte so the result is non-null, as operator new
  // requires.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// Every delete form frees with free, matching the malloc calls above, and the sized forms ignore
// the size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using dicomcore::tagNumber;

void checkValue(benchmark::State& state, tagNumber tag, const char* vr, const std::string& value) {
  const long before = allocations.load();
  for (auto _ : state) {
    auto error = dicomcore::validateValue(tag, vr, value);
    benchmark::DoNotOptimize(error);
  }
  // Divides everything allocated between the two loads by the iteration count. That total covers
  // each validateValue call and anything else that allocates inside the timed loop.
  state.counters["allocs/check"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
  // Throughput is the value's byte length per check, so the 10240-byte LT case and the 8-byte date
  // compare per byte.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(value.size()));
}

BENCHMARK_CAPTURE(checkValue, PN_name, 0x00100010, "PN", std::string("DOE^JANE^Q^^"));
// The value is multi-byte UTF-8, so the byte count that the throughput uses exceeds its character
// count.
BENCHMARK_CAPTURE(checkValue, LO_chinese, 0x00081030, "LO", std::string("胸部 CT 平扫 + 增强（随访）"));
BENCHMARK_CAPTURE(checkValue, DA_date, 0x00080020, "DA", std::string("20240229"));
BENCHMARK_CAPTURE(checkValue, DT_offset, 0x0008002A, "DT", std::string("20240229235960.123456+0800"));
BENCHMARK_CAPTURE(checkValue, UI_uid, 0x0020000D, "UI", std::string("1.2.826.0.1.3680043.8.498.12345678901234567890"));
BENCHMARK_CAPTURE(checkValue, CS_multi, 0x00080008, "CS", std::string("ORIGINAL\\PRIMARY\\AXIAL"));
BENCHMARK_CAPTURE(checkValue, LT_long, 0x00104000, "LT", std::string(10240, 'x'));
// The length fault allocates its message; this shows the cost of a refusal.
BENCHMARK_CAPTURE(checkValue, LO_too_long, 0x00081030, "LO", std::string(65, 'x'));

void validateSetRule(benchmark::State& state) {
  dicomcore::Rule rule;
  rule.TargetTag = "(0010,0010)";
  rule.Action = "set";
  rule.Value = "DOE^JANE";
  for (auto _ : state) {
    // Times the check of a whole set rule whose tag is given in its text form.
    auto error = dicomcore::Validate(rule);
    benchmark::DoNotOptimize(error);
  }
}
BENCHMARK(validateSetRule);

}  // namespace

BENCHMARK_MAIN();
